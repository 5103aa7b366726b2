"""The shared table of motion records (records/tests/cases.tsv) against make_extern's reader.

records_tests runs the same table against the C++ reader that eqlin and DULM use, so the two
readers keep one grammar. Rows of the layout told by content are the C++ reader's alone.
Usage: python3 -m example.tests.record_cases_test   (at the top of the repository)
"""

import os
import unittest

from ..make_extern import RecordError, read_at2_text

CASES_TSV = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "records", "tests", "cases.tsv"
)


def unescaped(text: str) -> str:
    out, escaped = [], False
    for c in text:
        if escaped:
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(c, c))
            escaped = False
        elif c == "\\":
            escaped = True
        else:
            out.append(c)
    return "".join(out)


def cases() -> list[list[str]]:
    with open(CASES_TSV, encoding="ascii") as table:
        rows = [line.rstrip("\n").split("\t") for line in table if not line.startswith("#")]
    return [row for row in rows if row != [""]]


class RecordCases(unittest.TestCase):
    def test_the_shared_table_reads_as_it_says(self):
        rows = cases()
        self.assertGreater(len(rows), 20)
        read = 0
        for row in rows:
            self.assertEqual(len(row), 4, row)
            header_lines, text, result, why = row
            if header_lines == "content":
                continue
            read += 1
            with self.subTest(why):
                words = result.split()
                try:
                    dt, samples = read_at2_text(unescaped(text), "m.at2", int(header_lines))
                except RecordError as error:
                    self.assertEqual([error.kind, str(error.line)], words, str(error))
                    self.assertNotIn("\n", str(error))
                    continue
                self.assertEqual(words[0], "ok", f"read {dt} {samples}")
                self.assertEqual(dt, float(words[1]))
                self.assertEqual(samples, [float(w) for w in words[2:]])
        self.assertGreater(read, 20)


if __name__ == "__main__":
    unittest.main()
