// npm onvif's own replay flow, as a client application runs it: connect,
// getRecordings(), then getReplayUri() for the first recording. Prints one
// JSON line: what it found and every warning the library gave.
// Usage: node replay_flow.js HOST PORT USER   (password in ONVIF_PASSWORD)
"use strict";

const { Cam } = require("onvif");

const [hostname, port, username] = process.argv.slice(2);
const warnings = [];
console.warn = (...parts) => warnings.push(parts.join(" "));

function finish(result) {
    process.stdout.write(JSON.stringify({ warnings, ...result }) + "\n");
    process.exit(0);
}

const cam = new Cam({ hostname, port: Number(port), username, password: process.env.ONVIF_PASSWORD,
                      timeout: 30000, autoconnect: false });
cam.on("warning", (message) => warnings.push(String(message)));
cam.connect((error) => {
    if (error)
        return finish({ error: "connect: " + error.message });
    cam.getRecordings((error, items) => {
        if (error)
            return finish({ error: "getRecordings: " + error.message });
        const recordings = [].concat(items || []);
        const token = recordings.length ? recordings[0].recordingToken : null;
        cam.getReplayUri({ protocol: "RTSP", recordingToken: token }, (error, uri) => {
            if (error)
                return finish({ error: "getReplayUri: " + error.message });
            finish({ tokens: recordings.map((item) => item.recordingToken), uri,
                     recordingXAddr: cam.uri.recording && cam.uri.recording.href });
        });
    });
});
