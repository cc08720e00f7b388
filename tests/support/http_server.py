#!/usr/bin/python3
"""A private HTTP server for the tests: http_server.py ROOT PORTFILE LOGFILE [CERT KEY]

Serves the files of ROOT on 127.0.0.1 (a free port, written to PORTFILE once listening). Every
request's path with its query, percent-decoded, is appended to LOGFILE as one line; a request
whose path holds "missing" answers 404, one of a path that is no file answers 200 with no body. A request whose path holds "hold" is
answered only once the file ROOT/release exists (at most 20 s later), and then logged again as
"answered PATH". With CERT and KEY (PEM files) it speaks HTTPS.
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse


def main():
    root, portfile, log = sys.argv[1:4]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(log, "a", encoding="utf-8") as f:
                f.write(urllib.parse.unquote(self.path) + "\n")
            path = urllib.parse.urlsplit(self.path).path
            held = "hold" in path
            if held:
                end = time.monotonic() + 20
                while not os.path.exists(os.path.join(root, "release")) and time.monotonic() < end:
                    time.sleep(0.01)
            if "missing" in path:
                self.send_response(404)
                self.end_headers()
                return
            local = os.path.join(root, path.lstrip("/"))
            body = b""
            if os.path.isfile(local) and os.path.realpath(local).startswith(os.path.realpath(root)):
                with open(local, "rb") as f:
                    body = f.read()
            try:
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            finally:
                if held:
                    with open(log, "a", encoding="utf-8") as f:
                        f.write("answered " + path + "\n")

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    if len(sys.argv) > 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(portfile + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(portfile + ".tmp", portfile)
    server.serve_forever()


if __name__ == "__main__":
    main()
