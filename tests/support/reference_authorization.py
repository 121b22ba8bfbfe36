#!/usr/bin/env python3
"""Prints the Authorization value that the independent reference signer computes for a
request as a server received it.

Usage: reference_authorization.py REQUEST.json, where the file holds "ak", "sk", "region",
"service", "method", "target" (path and query as sent), "headers" (a list of [name, value])
and "body_hex". The request time is the request's own "X-Date" header.
"""

import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import reference_signer  # noqa: E402


def main(path):
    with open(path, encoding="utf-8") as f:
        request = json.load(f)
    target_path, _, query_text = request["target"].partition("?")
    # A key sent several times stands for one list value, as the signer saw it.
    grouped = {}
    for key, value in urllib.parse.parse_qsl(query_text, keep_blank_values=True):
        grouped.setdefault(key, []).append(value)
    query = [(key, values[0] if len(values) == 1 else values) for key, values in grouped.items()]
    headers = [tuple(pair) for pair in request["headers"]]
    request_time = next(value for name, value in headers if name == "X-Date")
    print(reference_signer.authorization(
        request["ak"], request["sk"], request["region"], request["service"], request["method"],
        urllib.parse.unquote(target_path), query, headers, bytes.fromhex(request["body_hex"]),
        request_time))


if __name__ == "__main__":
    main(sys.argv[1])
