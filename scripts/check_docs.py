#!/usr/bin/env python3
"""Checks the documents after the site is built.

Every relative link of the built site leads to a file of the site and, when
it names a fragment, to an element with that id; every link of README.md and
CHANGELOG.md leads to a file of the repository (and a heading of it, for a
fragment); every picture in docs/ is shown by some page and every page is in the
navigation; README.md stays short enough to read as a first page.

usage: check_docs.py SITE_DIR   (run from the top of the repository)
Needs only the standard library (any Python 3).
"""
import html.parser
import os
import re
import sys
import urllib.parse

README_MAX_LINES = 300


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links, self.ids = [], set()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        for key in ("href", "src"):
            if a.get(key):
                self.links.append(a[key])


def parse(path):
    p = Links()
    with open(path, encoding="utf-8") as f:
        p.feed(f.read())
    return p


def is_external(link):
    return bool(urllib.parse.urlsplit(link).scheme) or link.startswith("//")


def slug(heading):
    # The anchor a Markdown heading gets: lower case, words joined by '-'.
    text = re.sub(r"[`*_]", "", heading).strip().lower()
    text = re.sub(r"[^\w\s-]", "", text)
    return re.sub(r"[\s]+", "-", text)


def check_site(site, problems):
    pages = {}
    for root, _, files in os.walk(site):
        for name in files:
            if name.endswith(".html"):
                path = os.path.join(root, name)
                pages[os.path.normpath(path)] = parse(path)
    if not pages:
        problems.append(f"{site}: no pages built")
    for path, page in pages.items():
        for link in page.links:
            if is_external(link) or link.startswith("mailto:"):
                continue
            parts = urllib.parse.urlsplit(link)
            target = path
            if parts.path:
                # The 404 page links from the site's root, the others relatively.
                base = site if parts.path.startswith("/") else os.path.dirname(path)
                target = os.path.normpath(
                    os.path.join(base, urllib.parse.unquote(parts.path).lstrip("/")))
                if os.path.isdir(target):
                    target = os.path.join(target, "index.html")
            if not os.path.exists(target):
                problems.append(f"{os.path.relpath(path, site)}: broken link {link}")
            elif parts.fragment and target in pages and parts.fragment not in pages[target].ids:
                problems.append(f"{os.path.relpath(path, site)}: no anchor for {link}")
    return pages


def markdown_links(text):
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.findall(r"\]\(([^)\s]+)\)", text)


def check_markdown(path, problems):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for link in markdown_links(text):
        if is_external(link):
            continue
        parts = urllib.parse.urlsplit(link)
        target = os.path.normpath(os.path.join(os.path.dirname(path), parts.path)) if parts.path else path
        if not os.path.exists(target):
            problems.append(f"{path}: broken link {link}")
        elif parts.fragment and target.endswith(".md"):
            with open(target, encoding="utf-8") as f:
                anchors = {slug(h) for h in re.findall(r"^#+ (.*)$", f.read(), re.M)}
            if parts.fragment not in anchors:
                problems.append(f"{path}: no heading for {link}")
    return text


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    site = sys.argv[1]
    problems = []
    check_site(site, problems)
    readme = check_markdown("README.md", problems)
    check_markdown("CHANGELOG.md", problems)
    lines = readme.count("\n")
    if lines > README_MAX_LINES:
        problems.append(f"README.md: {lines} lines, more than {README_MAX_LINES}")
    shown = set()
    for name in os.listdir("docs"):
        if name.endswith(".md"):
            with open(os.path.join("docs", name), encoding="utf-8") as f:
                shown.update(os.path.basename(l) for l in markdown_links(f.read()))
    for name in sorted(os.listdir("docs")):
        if name.endswith((".png", ".svg", ".jpg")) and name not in shown:
            problems.append(f"docs/{name}: shown by no page")
    # Every page is in the site's navigation, and the navigation names no
    # page that is missing (MkDocs itself only mentions the first).
    with open("mkdocs.yml", encoding="utf-8") as f:
        nav = set(re.findall(r"^\s*-\s[^:]+:\s*(\S+\.md)\s*$", f.read(), re.M))
    pages = {name for name in os.listdir("docs") if name.endswith(".md")}
    for name in sorted(pages - nav):
        problems.append(f"docs/{name}: not in the nav of mkdocs.yml")
    for name in sorted(nav - pages):
        problems.append(f"mkdocs.yml: the nav names {name}, which docs/ does not hold")
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        sys.exit(f"check_docs: {len(problems)} problems")
    print(f"check_docs: links and anchors hold; README.md has {lines} lines")


main()
