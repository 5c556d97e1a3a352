"use strict";
// Runs the splash script against a small stand-in DOM, a scripted bridge and a manual
// clock, and checks what a person sees at each step of the retry series.

const assert = require("assert");
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const root = process.argv[2];
const source = fs.readFileSync(path.join(root, "dist", "splash.js"), "utf8");
const html = fs.readFileSync(path.join(root, "dist", "index.html"), "utf8");

function element(id) {
  return {
    id,
    hidden: false,
    textContent: "",
    listeners: {},
    addEventListener(type, fn) {
      (this.listeners[type] = this.listeners[type] || []).push(fn);
    },
    click() {
      (this.listeners.click || []).forEach((fn) => fn());
    },
  };
}

// The page as index.html declares it: hidden flags and initial texts are read from it.
function page() {
  const els = {};
  for (const id of ["state", "detail", "tech", "raw", "retry", "dev"]) {
    const el = element(id);
    const tag = new RegExp(`<[^>]*id="${id}"[^>]*>`).exec(html);
    assert.ok(tag, `index.html has #${id}`);
    el.hidden = /\shidden[\s>]/.test(tag[0]);
    els[id] = el;
  }
  els.state.textContent = "Starting Tovik…";
  return els;
}

function run(bridgeAnswers, { bridge = true } = {}) {
  const els = page();
  const timers = [];
  const consoleErrors = [];
  const calls = [];
  const window = {};
  if (bridge) {
    window.__TOVIK_BRIDGE__ = {
      invoke(cmd) {
        calls.push(cmd);
        const answer = bridgeAnswers.shift();
        if (answer === undefined) return new Promise(() => {});  // still waiting
        return answer.ok ? Promise.resolve(null) : Promise.reject(answer.error);
      },
    };
  }
  const context = {
    window,
    document: { getElementById: (id) => els[id] || null },
    console: { error: (...args) => consoleErrors.push(args) },
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
    Promise,
    String,
    Object,
  };
  vm.createContext(context);
  vm.runInContext(source, context);
  return { els, timers, consoleErrors, calls };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

const STILL = "Tovik may still be starting. Trying again in a few seconds…";
const GAVE_UP = "Tovik couldn't start. Try again, or restart your computer if it keeps happening.";

async function readyAtOnce() {
  const t = run([{ ok: true }]);
  await flush();
  assert.deepStrictEqual(t.calls, ["connect"]);
  assert.strictEqual(t.els.state.textContent, "Starting Tovik…");
  assert.strictEqual(t.els.detail.textContent, "");
  assert.ok(t.els.tech.hidden && t.els.retry.hidden && t.els.dev.hidden);
  assert.strictEqual(t.timers.length, 0);
}

async function retrySeries() {
  const errors = ["first", "second", "third", "fourth", "fifth", "sixth", "seventh"];
  const t = run(errors.map((error) => ({ ok: false, error })));
  await flush();
  // The first failure: plain words, the details collapsed beside them, a retry in 5 s.
  assert.strictEqual(t.els.state.textContent, "Tovik isn't available yet.");
  assert.strictEqual(t.els.detail.textContent, STILL);
  assert.strictEqual(t.els.tech.hidden, false);
  assert.strictEqual(t.els.raw.textContent, "first");
  assert.strictEqual(t.els.retry.hidden, true);
  assert.deepStrictEqual(t.consoleErrors[0], ["Tovik connect failed:", "first"]);
  assert.strictEqual(t.timers.length, 1);
  assert.strictEqual(t.timers[0].ms, 5000);

  // A new attempt hides the details but keeps the last error in them.
  t.timers.shift().fn();
  assert.strictEqual(t.els.state.textContent, "Starting Tovik…");
  assert.strictEqual(t.els.detail.textContent, "");
  assert.strictEqual(t.els.tech.hidden, true);
  assert.strictEqual(t.els.raw.textContent, "first");
  await flush();
  assert.strictEqual(t.els.raw.textContent, "second");

  for (let n = 3; n <= 6; n++) {
    assert.strictEqual(t.timers.length, 1, `one timer pending before attempt ${n}`);
    t.timers.shift().fn();
    await flush();
  }
  // Six failures: give up, offer the button, no timer left.
  assert.strictEqual(t.calls.length, 6);
  assert.strictEqual(t.els.detail.textContent, GAVE_UP);
  assert.strictEqual(t.els.retry.hidden, false);
  assert.strictEqual(t.timers.length, 0);
  assert.strictEqual(t.els.raw.textContent, "sixth");

  // "Try again" starts over with six more attempts.
  t.els.retry.click();
  assert.strictEqual(t.els.retry.hidden, true);
  assert.strictEqual(t.els.tech.hidden, true);
  assert.strictEqual(t.els.state.textContent, "Starting Tovik…");
  await flush();
  assert.strictEqual(t.calls.length, 7);
  assert.strictEqual(t.els.detail.textContent, STILL);
  assert.strictEqual(t.timers.length, 1);
}

async function missingBridge() {
  const t = run([], { bridge: false });
  await flush();
  assert.strictEqual(t.els.state.textContent, "Tovik isn't available yet.");
  assert.match(t.els.raw.textContent, /TypeError/);
  assert.strictEqual(t.timers.length, 1);
}

(async () => {
  for (const test of [readyAtOnce, retrySeries, missingBridge]) {
    await test();
    console.log(`ok - ${test.name}`);
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
