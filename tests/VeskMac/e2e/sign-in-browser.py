#!/usr/bin/env python3
"""Stands in for the user's browser in the end-to-end test.

Started as $BROWSER with the sign-in page's address: loads the page, presses its "Continue"
button (submits its form), and hands the page's answer, an address of the program's callback
scheme, to the program as the desktop would: a second launch of the program with the address as
its argument. The program to launch is $VESK_E2E_PROGRAM. Only loopback pages are loaded.
"""
import html.parser
import ipaddress
import os
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request


class SignInForm(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.action = None
        self.fields = {}
        self.buttons = []
        self._in_button = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form" and self.action is None:
            self.action = attrs.get("action", "")
        elif tag == "input" and attrs.get("type") == "hidden" and "name" in attrs:
            self.fields[attrs["name"]] = attrs.get("value", "")
        elif tag == "button":
            self._in_button = True
            self.buttons.append("")

    def handle_endtag(self, tag):
        if tag == "button":
            self._in_button = False

    def handle_data(self, data):
        if self._in_button:
            self.buttons[-1] += data.strip()


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def is_loopback(url):
    host = urllib.parse.urlsplit(url).hostname or ""
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def main():
    if len(sys.argv) != 2 or not is_loopback(sys.argv[1]):
        print("sign-in-browser: give one loopback address", file=sys.stderr)
        return 2
    page = sys.argv[1]
    with urllib.request.urlopen(page, timeout=10) as response:
        form = SignInForm()
        form.feed(response.read().decode("utf-8"))
    if "Continue" not in form.buttons or form.action is None:
        print("sign-in-browser: the page has no Continue button", file=sys.stderr)
        return 1
    target = urllib.parse.urljoin(page, form.action)
    body = urllib.parse.urlencode(form.fields).encode("ascii")
    opener = urllib.request.build_opener(NoRedirect)
    try:
        opener.open(urllib.request.Request(target, data=body, method="POST"), timeout=10)
        print("sign-in-browser: pressing Continue led nowhere", file=sys.stderr)
        return 1
    except urllib.error.HTTPError as answer:
        callback = answer.headers.get("Location")
        if answer.code not in (301, 302, 303, 307) or not callback:
            print("sign-in-browser: pressing Continue failed (%d)" % answer.code, file=sys.stderr)
            return 1
    return subprocess.run([os.environ["VESK_E2E_PROGRAM"], callback], timeout=30).returncode


if __name__ == "__main__":
    sys.exit(main())
