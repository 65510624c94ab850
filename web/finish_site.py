#!/usr/bin/env python3
"""Finishes the web page's folder after the program is linked.

Usage: finish_site.py PAGE POSTER SERVE SOURCES SITE

Writes SITE/index.html from PAGE with the poster inlined (a data: address, so it shows from the
HTML alone), the byte counts of the files the page loads (for its progress bar) and whether the
program takes --calm (found in SOURCES); copies the serve script; and puts pre-compressed copies
beside the page and each file it loads: NAME.gz (gzip -9) and, where the brotli program is
installed, NAME.br. A copy newer than its file is kept.
"""
import base64
import gzip
import json
import os
import shutil
import subprocess
import sys

LOADED = ('halvora.js', 'halvora.wasm', 'halvora-sound.js', 'halvora-sound.wasm', 'wenmoor.it')


def program_knows_calm(sources):
    for folder, _, names in os.walk(sources):
        for name in names:
            if name.endswith('.cpp'):
                with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                    if '"--calm"' in f.read():
                        return True
    return False


def fresh(copy, source):
    return os.path.exists(copy) and os.path.getmtime(copy) >= os.path.getmtime(source)


def compress(path):
    if not fresh(path + '.gz', path):
        with open(path, 'rb') as f:
            data = f.read()
        with open(path + '.gz.tmp', 'wb') as out:
            with gzip.GzipFile(filename='', mode='wb', fileobj=out, compresslevel=9, mtime=0) as z:
                z.write(data)
        os.replace(path + '.gz.tmp', path + '.gz')
    brotli = shutil.which('brotli')
    if brotli is None:
        if os.path.exists(path + '.br'):
            os.remove(path + '.br')
    elif not fresh(path + '.br', path):
        subprocess.run([brotli, '-q', '11', '-f', '-o', path + '.br', path], check=True)
        os.chmod(path + '.br', 0o644)


def main(page, poster, serve, sources, site):
    with open(poster, 'rb') as f:
        poster_uri = 'data:image/webp;base64,' + base64.b64encode(f.read()).decode('ascii')
    sizes = {name: os.path.getsize(os.path.join(site, name)) for name in LOADED}
    with open(page, encoding='utf-8') as f:
        html = f.read()
    for key, value in (('@POSTER@', poster_uri), ('@SIZES@', json.dumps(sizes)),
                       ('@CALM@', 'true' if program_knows_calm(sources) else 'false')):
        if key not in html:
            sys.exit('finish_site.py: %s has no %s' % (page, key))
        html = html.replace(key, value)
    target = os.path.join(site, 'index.html')
    old = None
    if os.path.exists(target):
        with open(target, encoding='utf-8') as f:
            old = f.read()
    if old != html:
        with open(target, 'w', encoding='utf-8') as f:
            f.write(html)
    shutil.copyfile(serve, os.path.join(site, 'serve.py'))
    for name in ('index.html',) + LOADED:
        compress(os.path.join(site, name))
    return 0


if __name__ == '__main__':
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
