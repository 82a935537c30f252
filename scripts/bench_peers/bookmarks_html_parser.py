#!/usr/bin/env python3
"""The peer of `quorin-tool bookmarks` in scripts/bench_process.py: the links of a Netscape bookmark
file listed with Python's html.parser, as a Python user would write it. One line per link: the
folder path, the title, the address and ADD_DATE in RFC 3339 form, tab-separated, as the tool's
plain output has them.

    bookmarks_html_parser.py FILE
"""
import sys
from datetime import datetime, timezone
from html.parser import HTMLParser


class Bookmarks(HTMLParser):
    def __init__(self, out):
        super().__init__(convert_charrefs=True)
        self.out = out
        self.folders = []      # the folder path of the open lists
        self.lists = []        # per open <DL>: whether it opened a folder
        self.pending = None    # the last folder name, waiting for its <DL>
        self.collecting = None  # "title" or "folder" while their text is read
        self.text = []
        self.link = None

    def finish(self):
        if self.collecting == "title":
            href, added = self.link
            title = " ".join("".join(self.text).split())
            when = "-"
            if added and added.isdigit():
                when = datetime.fromtimestamp(int(added), timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
            self.out.write(f"{'/'.join(self.folders)}\t{title}\t{href}\t{when}\n")
        elif self.collecting == "folder":
            self.pending = " ".join("".join(self.text).split())
        self.collecting, self.text = None, []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.finish()
            values = dict(attrs)
            self.link = (values.get("href", ""), values.get("add_date"))
            self.collecting = "title"
        elif tag == "h3":
            self.finish()
            self.pending = None
            self.collecting = "folder"
        elif tag == "dt":
            self.finish()
        elif tag == "dl":
            self.finish()
            self.lists.append(self.pending is not None)
            if self.pending is not None:
                self.folders.append(self.pending)
            self.pending = None

    def handle_endtag(self, tag):
        if tag in ("a", "h3"):
            self.finish()
        elif tag == "dl":
            self.finish()
            if self.lists and self.lists.pop():
                self.folders.pop()

    def handle_data(self, data):
        if self.collecting:
            self.text.append(data)


def main(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        parser = Bookmarks(sys.stdout)
        parser.feed(f.read())
        parser.close()
        parser.finish()


if __name__ == "__main__":
    main(sys.argv[1])
