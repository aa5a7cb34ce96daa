// npm onvif's own device management calls, as a VMS runs them on a device it
// adds: users (list, create, change, delete), network facts, scopes (read,
// set) and the clock. Prints one JSON line: what each call gave, or its error.
// Usage: node device_management.js HOST PORT USER NEWUSER
//        (passwords in ONVIF_PASSWORD and ONVIF_NEW_PASSWORD)
"use strict";

const { Cam } = require("onvif");

const [hostname, port, username, newUser] = process.argv.slice(2);
const warnings = [];
console.warn = (...parts) => warnings.push(parts.join(" "));
const results = {};

function finish() {
    process.stdout.write(JSON.stringify({ warnings, ...results }) + "\n");
    process.exit(0);
}

const cam = new Cam({ hostname, port: Number(port), username, password: process.env.ONVIF_PASSWORD,
                      timeout: 30000, autoconnect: false });
cam.on("warning", (message) => warnings.push(String(message)));

const newPassword = process.env.ONVIF_NEW_PASSWORD;
// Each step: a name and a call with the library's callback; steps run in turn.
const steps = [
    ["getUsers", (done) => cam.getUsers(done)],
    ["createUsers", (done) => cam.createUsers([{ username: newUser, password: newPassword, userLevel: "User" }], done)],
    ["setUsers", (done) => cam.setUsers([{ username: newUser, password: newPassword, userLevel: "Operator" }], done)],
    ["deleteUsers", (done) => cam.deleteUsers([newUser], done)],
    ["getNetworkInterfaces", (done) => cam.getNetworkInterfaces(done)],
    ["getHostname", (done) => cam.getHostname(done)],
    ["getDNS", (done) => cam.getDNS(done)],
    ["getNTP", (done) => cam.getNTP(done)],
    ["getNetworkProtocols", (done) => cam.getNetworkProtocols(done)],
    ["getNetworkDefaultGateway", (done) => cam.getNetworkDefaultGateway(done)],
    ["setScopes", (done) => cam.setScopes(["onvif://www.onvif.org/location/city/npm"], done)],
    ["getScopes", (done) => cam.getScopes(done)],
    ["setSystemDateAndTime", (done) => cam.setSystemDateAndTime({ dateTimeType: "NTP", daylightSavings: false,
                                                                  timezone: "UTC0" }, done)],
];

function run(index) {
    if (index === steps.length)
        return finish();
    const [name, call] = steps[index];
    call((error, data) => {
        results[name] = error ? { error: error.message } : { data };
        run(index + 1);
    });
}

cam.connect((error) => {
    if (error) {
        results.connect = { error: error.message };
        return finish();
    }
    run(0);
});
