// wsd_parse_xsd_durationl beside gSOAP's own xsd:duration parser, per call,
// on the same texts.
#include <memory>

#include <benchmark/benchmark.h>

#include "duration/duration.h"
#include "soapH.h"
#include "zozb.nsmap"

namespace {

void wsd_parse(benchmark::State &state, const char *text)
{
    gint64 seconds = 0;
    int result = 0;
    for (auto _ : state) {
        result = wsd_parse_xsd_durationl(text, &seconds);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(seconds);
    }
    state.SetLabel(result == DURATION_OK ? "accepted" : "refused");
}

void gsoap_parse(benchmark::State &state, const char *text)
{
    std::unique_ptr<struct soap, decltype(&soap_free)> soap(soap_new(), &soap_free);
    if (!soap) {
        state.SkipWithError("soap_new failed");
        return;
    }
    LONG64 milliseconds = 0;
    int result = 0;
    for (auto _ : state) {
        result = soap_s2xsd__duration(soap.get(), text, &milliseconds);
        soap->error = SOAP_OK;
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(milliseconds);
    }
    state.SetLabel(result == SOAP_OK ? "accepted" : "refused");
}

// "P1Y" is refused by wsd_parse_xsd_durationl (years have no fixed length);
// gSOAP counts it as twelve months of 30 days.
BENCHMARK_CAPTURE(wsd_parse, PT30S, "PT30S");
BENCHMARK_CAPTURE(gsoap_parse, PT30S, "PT30S");
BENCHMARK_CAPTURE(wsd_parse, P1DT1H1M1S, "P1DT1H1M1S");
BENCHMARK_CAPTURE(gsoap_parse, P1DT1H1M1S, "P1DT1H1M1S");
BENCHMARK_CAPTURE(wsd_parse, P1Y, "P1Y");
BENCHMARK_CAPTURE(gsoap_parse, P1Y, "P1Y");

}  // namespace
