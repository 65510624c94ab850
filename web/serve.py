#!/usr/bin/env python3
"""Serves the web page's folder on 127.0.0.1 (port 8000, or the one given).

Usage: python3 serve.py [FOLDER] [--port N]

Each file is sent from a pre-compressed copy beside it where the browser accepts one: NAME.br
(brotli), else NAME.gz (gzip), with its Content-Encoding; the page itself and everything it loads
are revalidated on every visit (Cache-Control: no-cache, with an ETag), so a visitor never keeps a
stale program and a repeat visit costs a few hundred bytes. Only files directly inside the folder
are served; names with path separators or leading dots are refused.
"""
import argparse
import email.utils
import hashlib
import http.server
import os
import sys

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.wasm': 'application/wasm',
    '.it': 'application/octet-stream',
    '.py': 'text/plain; charset=utf-8',
    '.webp': 'image/webp',
    '.png': 'image/png',
}
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))


def accepted_encodings(header):
    """The content codings an Accept-Encoding header allows (q=0 excludes one)."""
    accepted = set()
    for part in (header or '').split(','):
        fields = [f.strip() for f in part.split(';')]
        name = fields[0].lower()
        quality = 1.0
        for f in fields[1:]:
            if f.startswith('q='):
                try:
                    quality = float(f[2:])
                except ValueError:
                    quality = 0.0
        if name and quality > 0:
            accepted.add(name)
    return accepted


class Handler(http.server.BaseHTTPRequestHandler):
    folder = '.'
    server_version = 'halvora-serve'
    protocol_version = 'HTTP/1.1'  # keep-alive: every answer has its length

    def log_message(self, format, *args):  # quiet unless asked
        if os.environ.get('HALVORA_SERVE_LOG'):
            super().log_message(format, *args)

    def do_HEAD(self):
        self.send(head=True)

    def do_GET(self):
        self.send(head=False)

    def send(self, head):
        path = self.path.split('?', 1)[0].split('#', 1)[0]
        name = path[1:] if path.startswith('/') else path
        if name == '':
            name = 'index.html'
        if '/' in name or '\\' in name or name.startswith('.') or name.endswith(('.gz', '.br')):
            return self.send_error(404)
        plain = os.path.join(self.folder, name)
        if not os.path.isfile(plain):
            return self.send_error(404)
        file, encoding = plain, None
        accepted = accepted_encodings(self.headers.get('Accept-Encoding'))
        for coding, suffix in ENCODINGS:
            if coding in accepted and os.path.isfile(plain + suffix):
                file, encoding = plain + suffix, coding
                break
        stat = os.stat(file)
        etag = '"%s"' % hashlib.sha1(('%s:%d:%d' % (file, stat.st_size, stat.st_mtime_ns)).encode()).hexdigest()[:20]
        if etag in [t.strip() for t in (self.headers.get('If-None-Match') or '').split(',')]:
            self.send_response(304)
            self.send_header('ETag', etag)
            self.send_header('Cache-Control', 'no-cache')
            self.send_header('Vary', 'Accept-Encoding')
            self.end_headers()
            return
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(os.path.splitext(name)[1], 'application/octet-stream'))
        self.send_header('Content-Length', str(stat.st_size))
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('ETag', etag)
        self.send_header('Last-Modified', email.utils.formatdate(stat.st_mtime, usegmt=True))
        self.send_header('X-Content-Type-Options', 'nosniff')
        self.end_headers()
        if head:
            return
        with open(file, 'rb') as f:
            while True:
                chunk = f.read(1 << 16)
                if not chunk:
                    break
                try:
                    self.wfile.write(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    return


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A browser that drops a connection (a reload, a closed tab) is no fault of the server's.
        if isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description='Serves the web page on 127.0.0.1.')
    parser.add_argument('folder', nargs='?', default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument('--port', type=int, default=8000)
    args = parser.parse_args()
    Handler.folder = os.path.abspath(args.folder)
    server = Server(('127.0.0.1', args.port), Handler)
    print('serving %s at http://127.0.0.1:%d/' % (Handler.folder, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
