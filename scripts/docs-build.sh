#!/usr/bin/env bash
# Builds the documents of docs/ into a site (build/site) with Debian's
# MkDocs: a warning, such as a link to a page that does not exist, fails the
# build, and scripts/check_docs.py then checks every link and anchor of the
# built pages and of README.md and CHANGELOG.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh mkdocs
mkdocs build --strict --quiet --site-dir build/site
/usr/bin/python3 scripts/check_docs.py build/site
