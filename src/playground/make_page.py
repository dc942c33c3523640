#!/usr/bin/env python3
"""Makes the playground page: the template with its style, scripts and the engine put in.

    make_page.py --template HTML --dir DIR [--dir DIR]... --engine WASM --out HTML
                 --version VERSION [--rules NAME=PATH]... [--limit BYTES]

Each `<!-- style: F -->`, `<!-- script: F -->` in the template becomes the file F of the
first DIR that has it inline, `<!-- markup: F -->` its elements, without the comment of its
first line, `<!-- worker: F G... -->` the files F, G... as one data block of script text, from
which the page makes its worker, `<!-- engine: ... -->` the module in base64 as a data
block, which no policy runs, `<!-- data: F -->` the script F as a data block named F, which
nothing parses before the page asks, `<!-- rules -->` each rule file as a data block of its text, named by data-rules,
and `<!-- version -->` the version.
"""

import argparse
import base64
import os
import re
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--template", required=True)
    parser.add_argument("--dir", action="append", required=True)
    parser.add_argument("--engine", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--rules", action="append", default=[])
    parser.add_argument("--limit", type=int, default=1000000)
    arguments = parser.parse_args()

    def inline(match):
        kind, name = match.group(1), match.group(2)
        if kind == "rules":
            return "\n".join(rules(given) for given in arguments.rules)
        if kind == "version":
            return arguments.version
        if kind == "worker":
            texts = [checked(f, read(f), "script") for f in name.split()]
            return '<script type="text/plain" id="worker-source">\n%s</script>' % "".join(texts)
        if kind == "data":
            return '<script type="text/plain" data-script="%s">\n%s</script>' % (
                name, checked(name, read(name), "script"))
        if kind == "engine":
            with open(arguments.engine, "rb") as file:
                encoded = base64.b64encode(file.read()).decode("ascii")
            return '<script type="application/wasm+base64" id="engine">' + encoded + "</script>"
        text = read(name)
        if kind == "markup":
            return re.sub(r"^<!--.*?-->\n", "", text, count=1).rstrip("\n")
        tag = "style" if kind == "style" else "script"
        return "<%s>\n%s</%s>" % (tag, checked(name, text, tag), tag)

    def read(name):
        folder = next((d for d in arguments.dir if os.path.exists(d + "/" + name)),
                      arguments.dir[0])
        with open(folder + "/" + name, encoding="utf-8") as file:
            return file.read()

    def rules(given):
        name, path = given.split("=", 1)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        return '<script type="text/plain" data-rules="%s">%s</script>' % (
            name, checked(name, text, "script"))

    def checked(name, text, tag):
        # A text that could end its element early would turn the rest into markup.
        if re.search("</" + tag, text, re.IGNORECASE) or "<!--" in text:
            sys.exit("make_page: %s could end its <%s> early" % (name, tag))
        return text

    with open(arguments.template, encoding="utf-8") as file:
        template = file.read()
    # The banner comment is the template's own, not the page's.
    template = re.sub(r"<!-- The playground page:.*?-->\n", "", template)
    page = re.sub(r"<!-- (style|script|markup|worker|engine|data|rules|version)(?:: ([^>]+?))? -->",
                  inline, template)
    data = page.encode("utf-8")
    if len(data) > arguments.limit:
        sys.exit("make_page: the page has %d bytes, more than %d" % (len(data), arguments.limit))
    with open(arguments.out, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
