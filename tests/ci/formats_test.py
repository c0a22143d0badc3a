#!/usr/bin/env python3
"""The findings for machines on the real binary: the JSON array read field by
field, the SARIF log against the SARIF 2.1.0 schema and read back, GitHub's
workflow commands with their escapes.

Usage: formats_test.py SRCMEND SARIF_SCHEMA"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import jsonschema

SRCMEND = None
SCHEMA = None

X_H = (b"template <typename T> f();\n"
       b"using std::rel_ops::operator!=;\n"
       b"for_each(int i, v) { g(i); }\n"
       b"for_each(x) y;\n")
REFUSED = b"template <class T, class A = X<T> > v;\n"
FOR_EACH = (b"for(unsigned int _patch_3_2_counter_ = 0, _patch_3_2_once_ = 1; "
            b"_patch_3_2_counter_ < v.size(); ++ _patch_3_2_counter_, _patch_3_2_once_ = 1)"
            b"for(int i = v[_patch_3_2_counter_]; _patch_3_2_once_; _patch_3_2_once_ = 0)")


def note(path, line, column, message, code, replacement, start, end):
    return {"path": path, "line": line, "column": column, "severity": "note",
            "message": message, "code": code, "replacement": replacement,
            "start": start, "end": end}


def other(path, line, column, severity, message, code):
    return {"path": path, "line": line, "column": column, "severity": severity,
            "message": message, "code": code}


# What --check -k finds in the tree below, in walk order.
EXPECTED = [
    other("a/dead.h", None, None, "error", "error reading file", "read-error"),
    other("a/r.h", 1, 31, "error", "complicated template syntax", "complicated-template"),
    note("a/x.h", 1, 11, "template <typename _Ty> fix", "typename-to-class", "class   ", 10, 18),
    note("a/x.h", 2, 12, "removing 'rel_ops::'", "remove-rel-ops", "", 38, 47),
    note("a/x.h", 3, 1, "for_each fix", "rewrite-for-each", FOR_EACH.decode(), 59, 77),
    other("a/x.h", 4, 11, "warning", "do not understand for_each syntax", "for-each-syntax"),
]


class Tree:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        os.makedirs(os.path.join(self.root, "a"))
        self.write("a/x.h", X_H)
        self.write("a/r.h", REFUSED)
        self.write("b/ok.h", b"int x;\n")
        os.symlink("nowhere", os.path.join(self.root, "a/dead.h"))

    def write(self, rel, data):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, rel):
        with open(os.path.join(self.root, rel), "rb") as f:
            return f.read()

    def run(self, *args):
        return subprocess.run([SRCMEND, *args], cwd=self.root, capture_output=True,
                              stdin=subprocess.DEVNULL)

    def close(self):
        self.dir.cleanup()


class Formats(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        self.addCleanup(self.tree.close)

    def test_json_field_by_field(self):
        r = self.tree.run("--check", "-k", "--output-format=json", "a")
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stderr, b"")
        found = json.loads(r.stdout)
        self.assertEqual(len(found), len(EXPECTED), found)
        for got, want in zip(found, EXPECTED):
            self.assertEqual(set(got), set(want), got)
            for field in want:
                self.assertEqual(got[field], want[field], (want["code"], field))
        # The byte range and the replacement are the repair as a run makes it.
        original = self.tree.read("a/x.h")
        repaired = original
        for item in reversed([f for f in found if f["path"] == "a/x.h" and "start" in f]):
            repaired = (repaired[:item["start"]] + item["replacement"].encode() +
                        repaired[item["end"]:])
        r = self.tree.run("-y", "a/x.h")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.tree.read("a/x.h"), repaired)

    def test_json_empty_and_status(self):
        r = self.tree.run("--check", "--output-format=json", "b")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"[]\n", b""))
        r = self.tree.run("--check", "--output-format=json", "a/x.h")
        self.assertEqual(r.returncode, 1)
        self.assertEqual([f["code"] for f in json.loads(r.stdout)],
                         ["typename-to-class", "remove-rel-ops", "rewrite-for-each",
                          "for-each-syntax"])

    def test_formats_belong_to_check(self):
        # A run that writes, a preview or a diff has no findings' document:
        # its question, progress or diff would share standard output with it.
        for args in (["-y", "-k", "--output-format=json", "a"],
                     ["-n", "--output-format=sarif", "a"],
                     ["--diff", "--output-format=json", "a"]):
            r = self.tree.run(*args)
            self.assertEqual(r.returncode, 255, args)
            self.assertEqual(r.stdout, b"", args)
            self.assertTrue(r.stderr.startswith(b"error: option '--output-format="), r.stderr)
            self.assertEqual(self.tree.read("a/x.h"), X_H)

    def sarif(self, *paths):
        r = self.tree.run("--check", "-k", "--output-format=sarif", *paths)
        log = json.loads(r.stdout)
        jsonschema.validate(log, SCHEMA)
        return r, log

    def test_sarif_is_valid_and_says_what_json_says(self):
        r, log = self.sarif("a")
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(log["version"], "2.1.0")
        (run,) = log["runs"]
        rules = run["tool"]["driver"]["rules"]
        ids = [rule["id"] for rule in rules]
        self.assertEqual(len(ids), len(set(ids)))
        for rule in rules:
            self.assertTrue(rule["shortDescription"]["text"])
        results = run["results"]
        self.assertEqual(len(results), len(EXPECTED))
        for result, want in zip(results, EXPECTED):
            self.assertEqual(result["ruleId"], want["code"])
            self.assertEqual(rules[result["ruleIndex"]]["id"], want["code"])
            self.assertEqual(result["level"], want["severity"])
            self.assertEqual(result["message"]["text"], want["message"])
            (location,) = result["locations"]
            physical = location["physicalLocation"]
            self.assertEqual(physical["artifactLocation"],
                             {"uri": want["path"], "uriBaseId": "%SRCROOT%"})
            if want["line"] is None:
                self.assertNotIn("region", physical)
            else:
                self.assertEqual(physical["region"],
                                 {"startLine": want["line"], "startColumn": want["column"]})
            if "start" in want:
                (fix,) = result["fixes"]
                (change,) = fix["artifactChanges"]
                (replacement,) = change["replacements"]
                self.assertEqual(replacement["deletedRegion"],
                                 {"byteOffset": want["start"],
                                  "byteLength": want["end"] - want["start"]})
                self.assertEqual(replacement["insertedContent"]["text"], want["replacement"])
            else:
                self.assertNotIn("fixes", result)

    def test_sarif_without_findings_and_odd_names(self):
        r, log = self.sarif("b")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(log["runs"][0]["results"], [])
        self.tree.write("odd dir/50%,x.h", b"template <typename T> f();\n")
        r, log = self.sarif("odd dir", os.path.join(self.tree.root, "a/x.h"))
        uris = [res["locations"][0]["physicalLocation"]["artifactLocation"]
                for res in log["runs"][0]["results"]]
        self.assertEqual(uris[0], {"uri": "odd%20dir/50%25%2Cx.h", "uriBaseId": "%SRCROOT%"})
        # An absolute path is a file URI of its own.
        self.assertEqual(uris[1], {"uri": "file://" + os.path.join(self.tree.root, "a/x.h")})

    def test_sarif_uris_are_normalised(self):
        for name in ("u", "v", "w", "y"):
            self.tree.write("c/%s.h" % name, b"template <typename T> f();\n")
        # Below the current folder: relative; above it: the full path's file URI.
        root = os.path.realpath(self.tree.root)
        r = self.tree.run("--check", "--output-format=sarif", "c//u.h", "c/../c/v.h",
                          "./c/./w.h", "b/../c/y.h", "b/../../" + os.path.basename(root) + "/a/x.h")
        log = json.loads(r.stdout)
        jsonschema.validate(log, SCHEMA)
        uris = [res["locations"][0]["physicalLocation"]["artifactLocation"]
                for res in log["runs"][0]["results"]]
        self.assertEqual(uris, [{"uri": "c/%s.h" % name, "uriBaseId": "%SRCROOT%"}
                                for name in "uvwy"] + [{"uri": "file://" + root + "/a/x.h"}] * 4)

    def test_sarif_columns_count_characters(self):
        # Two characters of five bytes before the finding: --check and JSON
        # count bytes, SARIF (columnKind unicodeCodePoints) characters.
        self.tree.write("c/col.h", "int \u00e9\u20ac = 1; template <typename T> f();\n".encode())
        r = self.tree.run("--check", "c/col.h")
        self.assertEqual(r.stdout, b"c/col.h:1:26: note: template <typename _Ty> fix\n")
        r = self.tree.run("--check", "--output-format=json", "c/col.h")
        self.assertEqual(json.loads(r.stdout)[0]["column"], 26)
        r, log = self.sarif("c/col.h")
        self.assertEqual(log["runs"][0]["columnKind"], "unicodeCodePoints")
        (result,) = log["runs"][0]["results"]
        self.assertEqual(result["locations"][0]["physicalLocation"]["region"],
                         {"startLine": 1, "startColumn": 23})

    def test_names_that_are_not_utf8(self):
        # Each byte that is not part of well-formed UTF-8 is U+FFFD in JSON
        # and in workflow commands, which are UTF-8 text; a URI escapes it.
        os.makedirs(os.path.join(self.tree.root, "n"))
        with open(os.path.join(os.fsencode(self.tree.root), b"n/bad\xff\xed\xa0\x80.h"), "wb") as f:
            f.write(b"template <typename T> f();\n")
        r = self.tree.run("--check", "--output-format=json", "n")
        (found,) = json.loads(r.stdout.decode("utf-8"))
        self.assertEqual(found["path"], "n/bad\ufffd\ufffd\ufffd\ufffd.h")
        r = self.tree.run("--check", "--output-format=github", "n")
        self.assertTrue(r.stdout.decode("utf-8").startswith(
            "::notice file=n/bad\ufffd\ufffd\ufffd\ufffd.h,line=1,col=11,"), r.stdout)
        r, log = self.sarif("n")
        self.assertEqual(log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]
                         ["artifactLocation"]["uri"], "n/bad%FF%ED%A0%80.h")

    def test_github_commands_escape_their_values(self):
        self.tree.write("c/a,b:c%.h", b"template <typename T> f();\n")
        r = self.tree.run("--check", "-k", "--output-format=github", "c", "a")
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout.decode(),
                         "::notice file=c/a%2Cb%3Ac%25.h,line=1,col=11,"
                         "title=srcmend typename-to-class::template <typename _Ty> fix\n"
                         "::error file=a/dead.h,title=srcmend read-error::error reading file\n"
                         "::error file=a/r.h,line=1,col=31,"
                         "title=srcmend complicated-template::complicated template syntax\n"
                         "::notice file=a/x.h,line=1,col=11,"
                         "title=srcmend typename-to-class::template <typename _Ty> fix\n"
                         "::notice file=a/x.h,line=2,col=12,"
                         "title=srcmend remove-rel-ops::removing 'rel_ops::'\n"
                         "::notice file=a/x.h,line=3,col=1,"
                         "title=srcmend rewrite-for-each::for_each fix\n"
                         "::warning file=a/x.h,line=4,col=11,"
                         "title=srcmend for-each-syntax::do not understand for_each syntax\n")

    def test_output_file_holds_the_document(self):
        r = self.tree.run("--check", "--output-format=sarif", "-o", "found.sarif", "a/x.h")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, b"", b""))
        log = json.loads(self.tree.read("found.sarif"))
        jsonschema.validate(log, SCHEMA)
        self.assertEqual(len(log["runs"][0]["results"]), 4)


if __name__ == "__main__":
    SRCMEND = os.path.abspath(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        SCHEMA = json.load(f)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
