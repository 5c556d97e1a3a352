#!/usr/bin/env python3
"""A sample Tovik Core for trying and testing the desktop shell.

It starts tovik_desktop with its standard input and output on pipes, answers the shell's
request lines ("ticket", "browser") as it is told, and serves a core page at
http://127.0.0.1:<port>/desktop that defines the page hooks and reports every hook call
back here. Tests drive it as a library; `python3 sample_core.py` runs it for a person.
Python standard library only.
"""

import argparse
import http.server
import json
import os
import queue
import secrets
import socketserver
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# The build under test names its program folder; by hand, the native build's.
BIN_DIR = os.environ.get("TOVIK_BIN_DIR") or os.path.join(ROOT, "build", "native", "bin")
DEFAULT_SHELL = os.path.join(BIN_DIR, "tovik_desktop")

PAGE = r"""<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tovik Core</title>
<style>
  :root { color-scheme: light dark; }
  body { font: 15px system-ui, sans-serif; margin: 0; padding: 28px 36px; }
  h1 { font-size: 22px; margin: 0 0 6px; }
  .muted { color: #666; }
  .box { border: 1px solid #8884; border-radius: 8px; padding: 12px 16px; margin: 14px 0; max-width: 640px; }
  code { font-size: 13px; }
  input { font: inherit; padding: 4px 8px; width: 220px; }
  button { font: inherit; padding: 4px 12px; }
  #problem { color: #b00020; min-height: 1.2em; }
  body.quick { background: #1d4ed8; color: white; padding: 18px 24px; }
  body.quick .muted { color: #dbeafe; }
</style>
</head>
<body>
<h1 id="heading">Tovik</h1>
<p class="muted">Sample core page on port <code id="port"></code>.</p>
<div class="box">
  <div>Session: <strong id="session">waiting for a token…</strong></div>
</div>
<div class="box" id="qs">
  <div><strong>Quick search</strong> <span id="qs-state" class="muted">unknown</span></div>
  <p>
    <input id="keys" value="Control+Alt+KeyP" aria-label="Shortcut">
    <button id="set">Turn on / change</button>
    <button id="off">Turn off</button>
  </p>
  <div id="problem"></div>
</div>
<script>
(function () {
  "use strict";
  var pageId = Math.random().toString(36).slice(2);
  var quick = window.__tovikQuick === true;
  if (quick) {
    document.body.className = "quick";
    document.getElementById("heading").textContent = "Quick Search";
    document.getElementById("qs").hidden = true;
  }
  document.getElementById("port").textContent = location.port;
  function report(hook, args) {
    var body = JSON.stringify({page: pageId, quick: window.__tovikQuick === true, href: location.href, hook: hook, args: args});
    return fetch("/report", {method: "POST", headers: {"Content-Type": "application/json"}, body: body}).catch(function () {});
  }
  function route(path) { location.href = "/__tovik-shell/quick-search/" + path; }
  window.__tovikBootstrap = function (token) {
    document.getElementById("session").textContent = "connected (" + token.length + "-character token)";
    report("__tovikBootstrap", [token]);
    if (!quick) route("state");
  };
  window.__tovikBootstrapFailed = function (message) {
    document.getElementById("session").textContent = "failed: " + message;
    report("__tovikBootstrapFailed", [message]);
  };
  window.__tovikQuickSearchState = function (state) {
    document.getElementById("qs-state").textContent = state.on ? "on: " + state.keys : "off";
    document.getElementById("problem").textContent = state.problem || "";
    if (state.keys) document.getElementById("keys").value = state.keys;
    report("__tovikQuickSearchState", [state]);
  };
  window.__tovikQuickSearch = function () { report("__tovikQuickSearch", []); };
  document.getElementById("set").addEventListener("click", function () {
    route("set?keys=" + encodeURIComponent(document.getElementById("keys").value));
  });
  document.getElementById("off").addEventListener("click", function () { route("off"); });
  if (quick) document.title = "Quick Search";
  // Tests drive the page through the core: run what it hands out, report the outcome.
  function poll() {
    fetch("/next?page=" + pageId + "&quick=" + (window.__tovikQuick === true))
      .then(function (r) { return r.json(); })
      .then(function (job) {
        if (job && job.code) {
          // A script may give a promise; its outcome is what gets reported.
          return Promise.resolve()
            .then(function () { return (0, eval)(job.code); })
            .then(function (v) { return {ok: true, value: String(v)}; },
                  function (e) { return {ok: false, value: String(e)}; })
            .then(function (out) { return report("eval", [job.id, out]); });
        }
      })
      .catch(function () {})
      .then(function () { setTimeout(poll, 150); });
  }
  report("loaded", [document.readyState]);
  poll();
})();
</script>
</body>
</html>
"""


class Core:
    """One sample core: an HTTP server for the core page and the shell as a child."""

    def __init__(self, shell=DEFAULT_SHELL, env=None, port=0, answers=None, log=None):
        self.shell_path = shell
        self.env = dict(os.environ if env is None else env)
        self.lock = threading.Condition()
        self.requests = []        # request lines the shell wrote, in order
        self.request_times = []   # when each of them arrived (monotonic seconds)
        self.reports = []         # hook calls and other reports from core pages
        self.answers = answers if answers is not None else []  # scripted answers, FIFO
        self.default_answer = "ok"  # used when no scripted answer is left
        self.tokens = []          # tokens handed out, in order
        self.jobs = queue.Queue()  # scripts for core pages: (target, id, code)
        self.stray_output = b""
        self.gate = threading.Event()  # cleared: answers wait until it is set again
        self.gate.set()
        self.log = log
        self.proc = None
        self.server = self._start_server(port)
        self.port = self.server.server_address[1]

    # --- the core page -----------------------------------------------------------------
    def _start_server(self, port):
        core = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _send(self, code, body, ctype="text/html; charset=utf-8"):
                data = body.encode("utf-8") if isinstance(body, str) else body
                self.send_response(code)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                try:
                    self.wfile.write(data)
                except OSError:
                    pass  # the page went away or gave up on this request

            def do_GET(self):
                path, _, query = self.path.partition("?")
                params = dict(urllib.parse.parse_qsl(query))
                if path == "/desktop" and "redirect" in params:
                    # A core page address that sends the window elsewhere.
                    core._record({"hook": "redirect", "args": [params["redirect"]]})
                    self.send_response(302)
                    self.send_header("Location", params["redirect"])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                elif path == "/desktop":
                    if "hold" in params:
                        # Keeps the next load pending for a while.
                        core._record({"hook": "hold", "args": [params["hold"]]})
                        time.sleep(float(params["hold"]))
                    self._send(200, PAGE)
                elif path == "/next":
                    self._send(200, json.dumps(core._next_job(params.get("quick") == "true")),
                               "application/json")
                else:
                    core._record({"hook": "http-get", "args": [self.path]})
                    self._send(404, "not here")

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                if self.path == "/report":
                    try:
                        core._record(json.loads(body.decode("utf-8")))
                    except ValueError:
                        pass
                    self._send(204, b"")
                else:
                    self._send(404, "not here")

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        server = Server(("127.0.0.1", port), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server

    def _record(self, report):
        report["time"] = time.monotonic()
        with self.lock:
            self.reports.append(report)
            self.lock.notify_all()
        if self.log:
            print("core: page reports", json.dumps(report)[:300], file=self.log, flush=True)

    def _next_job(self, quick):
        held = []
        found = None
        while True:
            try:
                job = self.jobs.get_nowait()
            except queue.Empty:
                break
            if found is None and job[0] in ("any", "quick" if quick else "main"):
                found = job
            else:
                held.append(job)
        for job in held:
            self.jobs.put(job)
        return {"id": found[1], "code": found[2]} if found else {}

    # --- the shell ---------------------------------------------------------------------
    def start_shell(self, stdin=None, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        self.proc = subprocess.Popen(
            [self.shell_path],
            stdin=subprocess.PIPE if stdin is None else stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env,
        )
        threading.Thread(target=self._serve_requests, daemon=True).start()
        threading.Thread(target=self._drain_stderr, daemon=True).start()
        return self.proc

    def _drain_stderr(self):
        data = self.proc.stderr.read()
        with self.lock:
            self.stderr = data
            self.lock.notify_all()

    def _serve_requests(self):
        out = self.proc.stdout
        while True:
            line = out.readline()
            if not line:
                break
            if not line.endswith(b"\n"):
                self.stray_output += line
                break
            word = line[:-1].decode("utf-8", "replace")
            with self.lock:
                self.requests.append(word)
                self.request_times.append(time.monotonic())
                self.lock.notify_all()
            self.gate.wait()
            answer = self._take_answer()
            if self.log:
                print("core: shell asks %r, answering %r" % (word, answer), file=self.log, flush=True)
            if answer == "close":
                self.proc.stdin.close()
                break
            if answer.startswith("sleep "):
                seconds, _, answer = answer[6:].partition(" ")
                time.sleep(float(seconds))
            if answer == "silent":
                continue
            if answer == "ok" and word == "ticket":
                answer = self.ticket_line(self.port)
            try:
                self.proc.stdin.write(answer.encode("utf-8") + b"\n")
                self.proc.stdin.flush()
            except (BrokenPipeError, ValueError):
                break

    def _take_answer(self):
        with self.lock:
            if self.answers:
                return self.answers.pop(0)
            return self.default_answer

    def ticket_line(self, port):
        token = secrets.token_hex(16) + "." + secrets.token_hex(4)
        with self.lock:
            self.tokens.append(token)
        return "ok %d %s" % (port, token)

    # --- waiting and driving -----------------------------------------------------------
    def wait_for(self, predicate, timeout=20.0):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                value = predicate()
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    return value
                self.lock.wait(min(left, 0.25))

    def hook_calls(self, hook, quick=None):
        with self.lock:
            return [r for r in self.reports
                    if r.get("hook") == hook and (quick is None or r.get("quick") == quick)]

    def run_in_page(self, code, target="main", timeout=20.0):
        """Runs a script in a core page of the given window and returns its outcome."""
        job_id = secrets.token_hex(6)
        self.jobs.put((target, job_id, code))
        found = self.wait_for(
            lambda: [r for r in self.reports if r.get("hook") == "eval" and r["args"][0] == job_id],
            timeout)
        return found[0]["args"][1] if found else None

    def painted(self, target="main", timeout=20.0):
        """Whether the core page of the given window has put a frame on the screen since it
        was asked: the second animation frame from now comes only after the first was drawn."""
        out = self.run_in_page("new Promise(function (done) { requestAnimationFrame(function () {"
                               " requestAnimationFrame(function () { done('painted'); }); }); })",
                               target, timeout)
        return out == {"ok": True, "value": "painted"}

    def stop(self):
        if self.proc:
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(5)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
                try:
                    if stream:
                        stream.close()
                except (OSError, ValueError):
                    pass
        self.server.shutdown()
        self.server.server_close()


def demo_arguments(description):
    """The demo's options, the same with a display and without one."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--shell", default=DEFAULT_SHELL)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--home", help="TOVIK_HOME for the shell (default: a folder under build/)")
    parser.add_argument("--dev", action="store_true", help="mark a development build")
    return parser


def demo_environment(args, base):
    """The shell's environment for the demo: its home folder made, the development flag
    as asked."""
    env = dict(base)
    env["TOVIK_HOME"] = os.path.abspath(args.home or os.path.join(ROOT, "build", "demo-home"))
    os.makedirs(env["TOVIK_HOME"], exist_ok=True)
    env.pop("TOVIK_DEV_BUILD", None)
    if args.dev:
        env["TOVIK_DEV_BUILD"] = "1"
    return env


def main():
    args = demo_arguments("Run the desktop shell on a sample core.").parse_args()
    env = demo_environment(args, os.environ)
    core = Core(shell=args.shell, env=env, port=args.port, log=sys.stderr)
    print("core: serving http://127.0.0.1:%d/desktop" % core.port, file=sys.stderr, flush=True)
    proc = core.start_shell()
    code = proc.wait()
    core.stop()
    print("core: the shell ended with exit code %d" % code, file=sys.stderr)
    return code


if __name__ == "__main__":
    sys.exit(main())
