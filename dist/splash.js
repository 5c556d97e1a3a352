"use strict";

// Asks the shell to connect to Tovik Core. On success the shell moves this window to the
// core's page, so nothing more happens here. On failure the page says so, retries a few
// times by itself and then leaves the next try to the user.

const RETRY_DELAY_MS = 5000;
const MAX_TRIES = 6;

const state = document.getElementById("state");
const detail = document.getElementById("detail");
const tech = document.getElementById("tech");
const raw = document.getElementById("raw");
const retry = document.getElementById("retry");

// Failed attempts since the page loaded or since "Try again" was last pressed.
let tries = 0;

function asText(err) {
  try {
    return String(err);
  } catch (_) {
    // An error whose conversion throws must not stop the retries.
    return Object.prototype.toString.call(err);
  }
}

function failed(err) {
  tries += 1;
  console.error("Tovik connect failed:", err);
  raw.textContent = asText(err);
  tech.hidden = false;
  state.textContent = "Tovik isn't available yet.";
  if (tries < MAX_TRIES) {
    detail.textContent = "Tovik may still be starting. Trying again in a few seconds…";
    setTimeout(attempt, RETRY_DELAY_MS);
  } else {
    detail.textContent =
      "Tovik couldn't start. Try again, or restart your computer if it keeps happening.";
    retry.hidden = false;
  }
}

function attempt() {
  retry.hidden = true;
  tech.hidden = true;
  state.textContent = "Starting Tovik…";
  detail.textContent = "";
  let pending;
  try {
    pending = window.__TOVIK_BRIDGE__.invoke("connect");
  } catch (err) {
    // A missing bridge object fails like a rejected call.
    failed(err);
    return;
  }
  Promise.resolve(pending).then(() => {}, failed);
}

retry.addEventListener("click", () => {
  tries = 0;
  attempt();
});

attempt();
