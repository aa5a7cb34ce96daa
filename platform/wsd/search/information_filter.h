// RecordingInformationFilter: the XPath dialect of the Recording Search
// service (boolean(), contains(), not(), and, or over element paths with one
// comparison each, or over //SimpleItem and //ElementItem attribute tests),
// checked to be of the dialect before libxml2's XPath evaluates it over a
// recording's RecordingInformation, element names without namespaces.
#pragma once

#include <memory>
#include <string>

class information_filter
{
  public:
    // NULL with *reason set when expression is not of the dialect (or too
    // long or deep to take).
    static std::unique_ptr<information_filter> parse(const char *expression, std::string *reason);

    // Whether the RecordingInformation (an XML element as written) passes.
    bool passes(const std::string &information) const;

  private:
    explicit information_filter(std::string checked) : expression(std::move(checked)) {}
    std::string expression;
};
