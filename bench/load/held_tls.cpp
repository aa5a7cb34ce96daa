/*
 * Starts a wsd of its own on a TLS listener, with a temporary root and a self-signed certificate,
 * then measures new clients beside silent TLS connections and appends the one result to the
 * report. The root has to come first, since the certificate, the key, the log and the server's
 * arguments all use paths it provides.
 */
#include "held_tls.h"

#include <stdio.h>

#include "held_connections.h"
#include "server_process.h"
#include "temporary_root.h"
#include "tls_client.h"

bool measure_tls_beside_held(const load_options &options, int connections, int addresses, load_report *report)
{
    temporary_root root(ZOZ_DEVICE_ROOT);
    const std::string certificate = root.scratch + "/device.pem", key = root.scratch + "/device.key";
    if (!root.ok() || !write_self_signed_certificate(certificate, key))
    {
        fprintf(stderr, "zoz_load: could not make a device root and a certificate\n");
        return false;
    }
    const std::string log = root.scratch + "/wsd-tls.log";
    // Declared after root, so it is destroyed before it. Port 0 lets the system pick a free port,
    // which wsd.port() then gives.
    server_process wsd({ZOZ_WSD, "--listen-tls", "127.0.0.1:0", "--tls-cert", certificate, "--tls-key", key,
                        "--root", root.path, "--plugin", ZOZ_PLUGIN},
                       log);
    if (wsd.port() == 0)
    {
        fprintf(stderr, "zoz_load: wsd with TLS did not start:\n%s", text_file_head(log, 20).c_str());
        return false;
    }
    fprintf(stderr, "zoz_load: wsd new TLS client, %d silent TLS connections from %d addresses\n", connections,
            addresses);
    report->held.push_back(measure_beside_held(wsd.port(), held_shape::silent_tls, connections, addresses,
                                               options.new_client_seconds, options.new_client_requests));
    return true;
}
