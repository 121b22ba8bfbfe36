#!/usr/bin/env python3
"""Reference implementation of the HMAC-SHA256 request-signing rules of the Ondera OpenAPI.

Written from the signing rules alone, with hashlib, hmac and urllib.parse, as an independent
check of the C++ signer: the signing vectors under tests/data/signing/ are made with it, and
the loopback reference service imports it to verify the requests it receives.

All texts are Python str (encoded as UTF-8 where bytes are needed); a query is a list of
(key, value) pairs in insertion order, where a value is a str or a list of str; headers are
a list of (name, value) pairs in the request's order; a body is bytes.

API
  canonical_request(method, path, query, headers, body) -> str
      The canonical request of header signing, over the headers as given: header selection
      ("Content-Type", "Content-Md5", "Host" exactly, or a name beginning with "X-"), names
      lower-cased (ASCII), later duplicate wins, and the host-port rule.
  simple_canonical_request(method, path, query) -> str
      The canonical request of URL signing (no headers, empty-body hash).
  string_to_sign(request_time, credential_scope, canonical_request) -> str
  signing_key(sk, date, region, service) -> bytes
  credential_scope(date, region, service) -> str
  authorization(ak, sk, region, service, method, path, query, headers, body, request_time) -> str
      The full "HMAC-SHA256 Credential=..., SignedHeaders=..., Signature=..." text. First
      applies what the signer does to a request (empty path -> "/", default "Content-Type"
      unless the method is "GET", "X-Date" = request_time, "X-Content-Sha256" = body hash),
      which leaves a request that already carries them unchanged.
  sign_url_query(ak, sk, region, service, method, path, query, request_time) -> str
      The signed query text of URL signing (form-encoded, one pair per key).
  request_time_of(epoch_seconds) -> str
      "%Y%m%dT%H%M%SZ" in UTC.

Command line
  reference_signer.py generate [DIR]   (re)writes the vectors (default tests/data/signing)
  reference_signer.py check [DIR]      exits 1 when a vector on disk differs from the rules
"""

import hashlib
import hmac
import urllib.parse

ALGORITHM = "HMAC-SHA256"
DEFAULT_CONTENT_TYPE = "application/x-www-form-urlencoded; charset=utf-8"
_EMPTY_BODY_HASH = hashlib.sha256(b"").hexdigest()


def _sha256_hex(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def _hmac(key, text):
    return hmac.new(key, text.encode("utf-8"), hashlib.sha256).digest()


def _ascii_lower(name):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name)


def _escape(text, safe):
    # RFC 3986 unreserved characters (letters, digits, "-", ".", "_", "~") are always kept;
    # everything else is %XX over the UTF-8 bytes with upper-case hex digits.
    return urllib.parse.quote(text, safe=safe, encoding="utf-8", errors="strict")


def _canonical_path(path):
    return _escape(path, "/")


def _canonical_query(query):
    merged = _as_dict(query)
    pairs = []
    for key in sorted(merged):
        value = merged[key]
        values = value if isinstance(value, list) else [value]
        for element in values:
            pairs.append(_escape(key, "") + "=" + _escape(element, ""))
    return "&".join(pairs)


def _as_dict(pairs):
    # Assigning to a present key keeps its position and takes the later value.
    result = {}
    for key, value in pairs:
        result[key] = value
    return result


def _form_encode(pairs):
    # One pair per key; a list value is written as its elements joined by ",".
    out = []
    for key, value in pairs:
        if isinstance(value, list):
            value = ",".join(value)
        out.append(urllib.parse.quote_plus(key, safe="") + "=" + urllib.parse.quote_plus(value, safe=""))
    return "&".join(out)


def _host_for_signing(value):
    if ":" in value:
        pieces = value.split(":")
        if pieces[1] in ("80", "443"):
            return pieces[0]
    return value


def _selected_headers(headers):
    selected = {}
    for name, value in headers:
        if name in ("Content-Type", "Content-Md5", "Host") or name.startswith("X-"):
            selected[_ascii_lower(name)] = value
    if "host" in selected:
        selected["host"] = _host_for_signing(selected["host"])
    return selected


def signed_header_names(headers):
    """The signed-header list: lower-case names of the selected headers, sorted, ";"-joined."""
    return ";".join(sorted(_selected_headers(headers)))


def canonical_request(method, path, query, headers, body):
    selected = _selected_headers(headers)
    names = sorted(selected)
    header_block = "".join(name + ":" + selected[name] + "\n" for name in names)
    return "\n".join([
        method,
        _canonical_path(path),
        _canonical_query(query),
        header_block,
        ";".join(names),
        hashlib.sha256(body).hexdigest(),
    ])


def simple_canonical_request(method, path, query):
    # The header block is empty, so two empty lines stand between query and signed headers.
    return "\n".join([method, _canonical_path(path), _canonical_query(query), "\n", "", _EMPTY_BODY_HASH])


def credential_scope(date, region, service):
    return "/".join([date, region, service, "request"])


def string_to_sign(request_time, credential_scope, canonical_request):
    return "\n".join([ALGORITHM, request_time, credential_scope, _sha256_hex(canonical_request)])


def signing_key(sk, date, region, service):
    key = _hmac(sk.encode("utf-8"), date)
    for element in (region, service, "request"):
        key = _hmac(key, element)
    return key


def _signature(key, text):
    return hmac.new(key, text.encode("utf-8"), hashlib.sha256).hexdigest()


def _set_pair(pairs, key, value):
    for i, (present, _) in enumerate(pairs):
        if present == key:
            pairs[i] = (key, value)
            return
    pairs.append((key, value))


def header_signing(ak, sk, region, service, method, path, query, headers, body, request_time):
    """Every value of one header signing: the signed request's path and headers, the
    canonical request, the string to sign and the Authorization value."""
    path = path or "/"
    headers = list(headers)
    if method != "GET" and not any(name == "Content-Type" for name, _ in headers):
        _set_pair(headers, "Content-Type", DEFAULT_CONTENT_TYPE)
    _set_pair(headers, "X-Date", request_time)
    _set_pair(headers, "X-Content-Sha256", hashlib.sha256(body).hexdigest())
    date = request_time[:8]
    scope = credential_scope(date, region, service)
    canonical = canonical_request(method, path, query, headers, body)
    to_sign = string_to_sign(request_time, scope, canonical)
    signature = _signature(signing_key(sk, date, region, service), to_sign)
    auth = "%s Credential=%s/%s, SignedHeaders=%s, Signature=%s" % (
        ALGORITHM, ak, scope, signed_header_names(headers), signature)
    _set_pair(headers, "Authorization", auth)
    return {"path": path, "headers": headers, "canonical_request": canonical,
            "string_to_sign": to_sign, "authorization": auth}


def authorization(ak, sk, region, service, method, path, query, headers, body, request_time):
    return header_signing(ak, sk, region, service, method, path, query, headers, body,
                          request_time)["authorization"]


def url_signing(ak, sk, region, service, method, path, query, request_time):
    """Every value of one URL signing: the signed query pairs and text, the canonical request
    and the string to sign."""
    date = request_time[:8]
    scope = credential_scope(date, region, service)
    pairs = list(_as_dict(query).items())
    _set_pair(pairs, "X-Date", request_time)
    _set_pair(pairs, "X-NotSignBody", "")
    _set_pair(pairs, "X-Credential", ak + "/" + scope)
    _set_pair(pairs, "X-Algorithm", ALGORITHM)
    _set_pair(pairs, "X-SignedHeaders", "")
    _set_pair(pairs, "X-SignedQueries", "")
    _set_pair(pairs, "X-SignedQueries", ";".join(sorted(key for key, _ in pairs)))
    path = path or "/"
    canonical = simple_canonical_request(method, path, pairs)
    to_sign = string_to_sign(request_time, scope, canonical)
    _set_pair(pairs, "X-Signature", _signature(signing_key(sk, date, region, service), to_sign))
    return {"path": path, "query": pairs, "canonical_request": canonical,
            "string_to_sign": to_sign, "signed_query": _form_encode(pairs)}


def sign_url_query(ak, sk, region, service, method, path, query, request_time):
    return url_signing(ak, sk, region, service, method, path, query, request_time)["signed_query"]


def request_time_of(epoch_seconds):
    import time
    return time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(epoch_seconds))


# ---- signing vectors ---------------------------------------------------------------------

_KEYS = {"ak": "AKLTexampleAccessKey01", "sk": "ZXhhbXBsZVNlY3JldEtleQ==", "region": "cn-north-1",
         "service": "translate"}
_HOST = "open.example.test"
_AGENT = "onderacloud-cpp/v1.0.11"
_BODY = '{"SourceLanguage": "en", "TargetLanguage": "zh", "TextList": ["Hello, world"]}'
_NOON = 1798459200123  # 2026-12-28T12:00:00.123Z, in milliseconds


def _header_case(description, method="POST", path="/", query=(), headers=(), body="",
                 instant_ms=_NOON, **keys):
    return {"description": description, "kind": "header", "instant_ms": instant_ms,
            "keys": dict(_KEYS, **keys),
            "request": {"method": method, "path": path, "query": dict(query),
                        "headers": dict(headers), "body": body}}


def _url_case(description, method="GET", path="/", query=(), instant_ms=_NOON):
    return {"description": description, "kind": "url", "instant_ms": instant_ms, "keys": dict(_KEYS),
            "request": {"method": method, "path": path, "query": dict(query), "headers": {},
                        "body": ""}}


_TRANSLATE_QUERY = [("Action", "TranslateText"), ("Version", "2020-06-01")]
_JSON_HEADERS = [("Content-Type", "application/json"), ("Host", _HOST), ("User-Agent", _AGENT)]

VECTORS = {
    "translate-json": _header_case(
        "The translation call: JSON body, User-Agent not signed.",
        query=_TRANSLATE_QUERY, headers=_JSON_HEADERS, body=_BODY),
    "get-list-query": _header_case(
        "GET with a list value (list order kept) and keys sorted by code point; no default"
        " Content-Type for GET; empty body.",
        method="GET", query=[("b", ["2", "1"]), ("a", "x y"), ("_", "4"), ("B", "2"), ("e", [])],
        headers=[("Host", _HOST)]),
    "utf8-path": _header_case(
        "A path with a blank, non-ASCII letters, an escape and dot segments, encoded once.",
        path="/a b/\u00fc/%41/./../x+y", headers=_JSON_HEADERS, body="{}"),
    "utf8-query-value": _header_case(
        "Query keys and values beyond ASCII and reserved characters; ~ sorts before \u00e9.",
        query=[("\u00e9", "\u043a\u043b\u044e\u0447 \u2603"), ("~", "a/b+c=d&e*f~g"),
               ("k", "\U0001f600")],
        headers=_JSON_HEADERS, body="{\"Text\": \"\u00e9\"}"),
    "host-port-80": _header_case("Port 80 is left out of the signed host.",
                                 headers=[("Host", _HOST + ":80")], body="a=1"),
    "host-port-443": _header_case("Port 443 is left out of the signed host.",
                                  headers=[("Host", _HOST + ":443")], body="a=1"),
    "host-port-other": _header_case("Any other port stays in the signed host.",
                                    headers=[("Host", _HOST + ":8443")], body="a=1"),
    "host-several-colons": _header_case(
        "The port is the text between the first and second colon.",
        headers=[("Host", "h:443:9")], body="a=1"),
    "lowercase-content-type": _header_case(
        "A lower-case content-type key is not signed, and the default Content-Type is added.",
        headers=[("content-type", "application/json"), ("Host", _HOST)], body="{}"),
    "mixed-case-x-headers": _header_case(
        "X- headers differing in case: the later wins; x- and Content-MD5 are not signed.",
        headers=[("Host", _HOST), ("X-Trace-Id", "first"), ("x-lower", "not signed"),
                 ("X-TRACE-ID", "second"), ("Content-MD5", "not signed"),
                 ("Content-Md5", "1B2M2Y8AsgTpgAmY7PhCfg=="), ("X-Blank", "  a  b  ")],
        body="a=1"),
    "empty-path": _header_case("An empty path is signed as \"/\".", path="",
                               headers=[("Host", _HOST)], body=""),
    "lowercase-get": _header_case(
        "A method other than exactly GET gets the default Content-Type, unchanged in case.",
        method="get", headers=[("Host", _HOST)]),
    "midnight-utc": _header_case(
        "One millisecond before midnight UTC at the turn of the year: the scope date is the"
        " date of X-Date.",
        query=_TRANSLATE_QUERY, headers=_JSON_HEADERS, body=_BODY, instant_ms=1798761599999),
    "url-sign-translate": _url_case("URL signing of the translation query.",
                                    query=_TRANSLATE_QUERY),
    "url-sign-empty-query": _url_case("URL signing with an empty query and an empty path.",
                                      path=""),
    "url-sign-lowercase-key": _url_case(
        "A lower-case own key sorts after the X- keys; an own X-Date keeps its position.",
        query=[("action", "list"), ("X-Date", "stale"), ("Zone", "a b/c")]),
}


def _vector_outputs(case):
    keys, req = case["keys"], case["request"]
    request_time = request_time_of(case["instant_ms"] // 1000)
    query = list(req["query"].items())
    if case["kind"] == "header":
        out = header_signing(keys["ak"], keys["sk"], keys["region"], keys["service"], req["method"],
                             req["path"], query, list(req["headers"].items()),
                             req["body"].encode("utf-8"), request_time)
        return {"request_time": request_time, "canonical_request": out["canonical_request"],
                "string_to_sign": out["string_to_sign"], "authorization": out["authorization"],
                "path": out["path"], "headers": dict(out["headers"])}
    out = url_signing(keys["ak"], keys["sk"], keys["region"], keys["service"], req["method"],
                      req["path"], query, request_time)
    return {"request_time": request_time, "canonical_request": out["canonical_request"],
            "string_to_sign": out["string_to_sign"], "signed_query": out["signed_query"],
            "path": out["path"], "query": dict(out["query"])}


_MADE_BY = "tools/reference_signer.py generate"


def _vector_files(case):
    import json

    def dump(value):
        return json.dumps(value, indent=2, ensure_ascii=False) + "\n"

    context = {"description": case["description"], "made_by": _MADE_BY, "kind": case["kind"],
               "instant_ms": case["instant_ms"], **case["keys"]}
    return {"context.json": dump(context), "request.json": dump(case["request"]),
            "expected.json": dump(_vector_outputs(case))}


def _main(argv):
    import os
    import sys
    mode = argv[1] if len(argv) > 1 else ""
    if mode not in ("generate", "check"):
        sys.stderr.write("usage: reference_signer.py generate|check [DIR]\n")
        return 2
    root = argv[2] if len(argv) > 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "signing")
    differing = []
    for name, case in VECTORS.items():
        folder = os.path.join(root, name)
        for file_name, text in _vector_files(case).items():
            path = os.path.join(folder, file_name)
            if mode == "generate":
                os.makedirs(folder, exist_ok=True)
                with open(path, "w", encoding="utf-8", newline="\n") as f:
                    f.write(text)
            else:
                try:
                    with open(path, encoding="utf-8", newline="") as f:
                        same = f.read() == text
                except OSError:
                    same = False
                if not same:
                    differing.append(os.path.join(name, file_name))
    for path in differing:
        sys.stderr.write("differs from the signing rules: %s\n" % path)
    return 1 if differing else 0


if __name__ == "__main__":
    import sys
    sys.exit(_main(sys.argv))
