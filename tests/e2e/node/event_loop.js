// npm onvif's own event loop, as a client application runs it: connect,
// then cam.on('event') (CreatePullPointSubscription, PullMessages, Renew,
// round and round). Prints "ready" once the first messages have come, then,
// once a message of WANTED_TOPIC has come (or 60 s have passed), one JSON
// line: every message (topic, property operation, source items) and every
// eventsError. Usage: node event_loop.js HOST PORT USER WANTED_TOPIC
"use strict";

const { Cam } = require("onvif");

const [hostname, port, username, wanted] = process.argv.slice(2);
const messages = [];
const errors = [];

function finish() {
    process.stdout.write(JSON.stringify({ messages, errors }) + "\n");
    process.exit(0);
}

function items(list) {
    const found = {};
    for (const item of [].concat((list && list.simpleItem) || []))
        found[item.$.Name] = item.$.Value;
    return found;
}

setTimeout(finish, 60000);
const cam = new Cam({ hostname, port: Number(port), username, password: process.env.ONVIF_PASSWORD,
                      timeout: 90000, autoconnect: false });
cam.connect((error) => {
    if (error) {
        errors.push("connect: " + error.message);
        return finish();
    }
    cam.on("eventsError", (error) => errors.push(String(error && error.message)));
    cam.on("event", (message) => {
        const content = message.message.message;
        const topic = typeof message.topic === "object" ? message.topic._ : message.topic;
        messages.push({ topic, operation: content.$.PropertyOperation || null, source: items(content.source) });
        if (messages.length === 1)
            process.stdout.write("ready\n");
        if (topic === wanted)
            setTimeout(finish, 100);
    });
});
