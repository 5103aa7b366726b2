#!/usr/bin/python3
"""Makes the fixture workbooks of the tests, each in .xls, .xlsx and .ods.

Usage: make_fixture_workbooks.py OUTPUT_FOLDER

Run with Debian's /usr/bin/python3: .xls through python3-xlwt, .ods through python3-odf,
.xlsx written as its XML parts with the standard zipfile module (so that error cells and
formulas with stored values can be laid down exactly).

Workbooks:
  cells       one sheet "Cells" holding every kind of cell (see CELL_KINDS).
  traced      a site workbook in which every cell says where it lies: master cells that the
              site sheets copy hold their own address ("E2"), master cells never read hold
              "x" and their address ("xD2"), and the site sheets start with "<sheet>.<cell>"
              ("Sheet2.G18") in A1:G19. Site 4's third column group (S5, U5:X5) and F4:G4 of
              Sheet5 are empty.
  traced_nosheet9   the same without "Sheet9".
  traced_error      the same with an error value in F3 (site 2's first group).
  realistic   ten soil columns with numbers, a shared block asking for a frequency grid.
  realistic_history   the same asking for the surface history of the base record (ITH = 1,
              SCALE 1, NFFT 0, TMIN 0.1 s).
  cells_missing_part.xlsx   cells.xlsx without the part of its sheet "Second".
"""
import datetime
import os
import re
import struct
import sys
import zipfile
from xml.sax.saxutils import escape

import xlwt
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableRow, TableCell
from odf.text import P

CALCEXT = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"


def col_letters(n):
    s = ""
    while n > 0:
        n, r = divmod(n - 1, 26)
        s = chr(ord("A") + r) + s
    return s


def name(row, col):
    return col_letters(col) + str(row)


# A workbook here is a list of (sheet name, {(row, col): value}), rows and columns from 1.
# A value is a number, a text, a bool, ("error", "#DIV/0!") or ("formula", text, stored value).

CELL_KINDS = {
    (1, 1): 3, (1, 2): 2.5, (1, 3): "text", (1, 4): True, (1, 5): False,
    (2, 1): ("error", "#DIV/0!"), (2, 2): ("formula", "1+2", 3.0), (2, 3): ("formula", "\"a\"&\"b\"", "ab"),
    (3, 1): -7, (3, 2): 12000, (3, 3): 1e20, (3, 4): 1.0 / 3.0, (3, 5): 1e-10,
    # (4, *) left empty; a lone far cell fixes the sheet's extent.
    (5, 7): "far",
    # A date: its stored value is the day number 43861 (2020-01-31, counted from 1899-12-30).
    (6, 1): ("date", "2020-01-31", 43861.0),
}


def traced(with_sheet9=True, error_at=None):
    master = {}
    for r in range(1, 21):
        for c in range(1, 84):
            master[(r, c)] = "x" + name(r, c)
    for r in range(2, 12):
        master[(r, 2)] = name(r, 2)
        for k in range(1, 11):
            first = 3 + 8 * (k - 1)
            for c in (first, first + 2, first + 3, first + 4, first + 5):
                master[(r, c)] = name(r, c)
    for r in range(14, 20):
        for c in range(1, 8):
            master[(r, c)] = name(r, c)
    if error_at:
        master[error_at] = ("error", "#DIV/0!")
    # Site 4 (row 5): an empty third group.
    for c in (19, 21, 22, 23, 24):
        del master[(5, c)]
    sheets = [("Sheet1", master)]
    for n in range(2, 12):
        sheet_name = "Sheet%d" % n
        if n == 9 and not with_sheet9:
            continue
        cells = {(r, c): "%s.%s" % (sheet_name, name(r, c)) for r in range(1, 20) for c in range(1, 8)}
        if n == 5:
            del cells[(4, 6)], cells[(4, 7)]
        sheets.append((sheet_name, cells))
    return sheets


def realistic(time_history=False):
    master = {(1, 1): "site", (1, 2): "layers"}
    shared = {
        (14, 1): 0,                                 # NFREQ: no listed frequencies
        (15, 1): "listed frequencies (none)",       # the line that NFREQ = 0 consumes
        (16, 1): 1, (16, 2): 0.5, (16, 3): 0.5, (16, 4): 63,   # IGEN, OMEGA0, DOMEGA, NSTEP
        (17, 1): 0,                                 # ITH: no time history
        (18, 1): 1.0, (18, 2): 0, (18, 3): 0.02,    # SCALE, NFFT, TMIN (not read with ITH = 0)
        (19, 1): "end",
    }
    if time_history:
        shared[(17, 1)] = 1                                  # ITH: the base record is read
        shared[(18, 1)], shared[(18, 2)], shared[(18, 3)] = 1.0, 0, 0.1
    master.update(shared)
    for site in range(1, 11):
        r = site + 1
        layers = 9 if site % 3 else 4
        master[(r, 1)] = "site %d" % site
        master[(r, 2)] = layers
        for k in range(1, layers + 1):
            first = 3 + 8 * (k - 1)
            master[(r, first)] = 1.5 + 0.25 * k + 0.1 * site        # THK
            master[(r, first + 1)] = "Vs?"                           # not read
            master[(r, first + 2)] = 40000 + 15000 * k + 1000 * site   # EMOD
            master[(r, first + 3)] = 1.8 + 0.01 * k                  # RHO
            master[(r, first + 4)] = 0.05                            # DAMP
            master[(r, first + 5)] = 0.3 + 0.005 * site              # POIS
            master[(r, first + 6)] = "note"                          # not read
        first = 3 + 8 * layers                                       # the base
        master[(r, first)] = 1                                       # IBASE
        master[(r, first + 2)] = 2500000
        master[(r, first + 3)] = 2.2
        master[(r, first + 4)] = 0.02
        master[(r, first + 5)] = 0.25
    sheets = [("Sheet1", master)]
    for n in range(2, 12):
        sheets.append(("Sheet%d" % n, {}))
    return sheets


def write_xls(path, sheets):
    book = xlwt.Workbook()
    for sheet_name, cells in sheets:
        sheet = book.add_sheet(sheet_name)
        for (r, c), v in sorted(cells.items()):
            if isinstance(v, tuple) and v[0] == "error":
                sheet.row(r - 1).set_cell_error(c - 1, v[1])
            elif isinstance(v, tuple) and v[0] == "date":
                day = datetime.date.fromisoformat(v[1])
                sheet.write(r - 1, c - 1, day, xlwt.easyxf(num_format_str="YYYY-MM-DD"))
            elif isinstance(v, tuple):
                sheet.write(r - 1, c - 1, xlwt.Formula(v[1]))
            else:
                sheet.write(r - 1, c - 1, v)
    book.save(path)
    # xlwt stores no value for a formula (it leaves that to the next recalculation); lay down
    # the stored values that a spreadsheet program would have left there.
    with open(path, "rb") as f:
        data = bytearray(f.read())
    for sheet_name, cells in sheets:
        for (r, c), v in cells.items():
            if isinstance(v, tuple) and v[0] == "formula" and isinstance(v[2], float):
                pattern = struct.pack("<H", 6) + b".." + struct.pack("<HH", r - 1, c - 1)
                record = re.search(re.escape(pattern[:2]) + b".." + re.escape(pattern[4:]), data, re.S)
                data[record.start() + 10:record.start() + 18] = struct.pack("<d", v[2])
    with open(path, "wb") as f:
        f.write(data)


def write_xlsx(path, sheets):
    strings = []

    def string_index(s):
        if s not in strings:
            strings.append(s)
        return strings.index(s)

    def cell_xml(r, c, v):
        ref = name(r, c)
        if isinstance(v, bool):
            return '<c r="%s" t="b"><v>%d</v></c>' % (ref, v)
        if isinstance(v, (int, float)):
            return '<c r="%s"><v>%r</v></c>' % (ref, v)
        if isinstance(v, str):
            return '<c r="%s" t="s"><v>%d</v></c>' % (ref, string_index(v))
        if v[0] == "error":
            return '<c r="%s" t="e"><v>%s</v></c>' % (ref, escape(v[1]))
        if v[0] == "date":
            return '<c r="%s"><v>%r</v></c>' % (ref, v[2])
        stored = v[2]
        kind = ' t="str"' if isinstance(stored, str) else ""
        return '<c r="%s"%s><f>%s</f><v>%s</v></c>' % (ref, kind, escape(v[1]), escape(str(stored)))

    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel_ns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    parts = {}
    for i, (sheet_name, cells) in enumerate(sheets, 1):
        rows = {}
        for (r, c), v in sorted(cells.items()):
            rows.setdefault(r, []).append(cell_xml(r, c, v))
        data = "".join('<row r="%d">%s</row>' % (r, "".join(cs)) for r, cs in sorted(rows.items()))
        parts["xl/worksheets/sheet%d.xml" % i] = '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, data)
    parts["xl/sharedStrings.xml"] = '<sst %s count="%d" uniqueCount="%d">%s</sst>' % (
        ns, len(strings), len(strings), "".join("<si><t>%s</t></si>" % escape(s) for s in strings))
    parts["xl/workbook.xml"] = '<workbook %s %s><sheets>%s</sheets></workbook>' % (ns, rel_ns, "".join(
        '<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (escape(n), i, i) for i, (n, _) in enumerate(sheets, 1)))
    rel = '<Relationship Id="%s" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/%s" Target="%s"/>'
    rels = [rel % ("rId%d" % i, "worksheet", "worksheets/sheet%d.xml" % i) for i in range(1, len(sheets) + 1)]
    rels.append(rel % ("rIdS", "sharedStrings", "sharedStrings.xml"))
    pkg_rels = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
    parts["xl/_rels/workbook.xml.rels"] = "<Relationships %s>%s</Relationships>" % (pkg_rels, "".join(rels))
    parts["_rels/.rels"] = "<Relationships %s>%s</Relationships>" % (
        pkg_rels, rel % ("rId1", "officeDocument", "xl/workbook.xml"))
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    overrides = ['<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>' % ct,
                 '<Override PartName="/xl/sharedStrings.xml" ContentType="%ssharedStrings+xml"/>' % ct]
    overrides += ['<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="%sworksheet+xml"/>' % (i, ct)
                  for i in range(1, len(sheets) + 1)]
    parts["[Content_Types].xml"] = (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>%s</Types>' % "".join(overrides))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for part in ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                     "xl/sharedStrings.xml"] + ["xl/worksheets/sheet%d.xml" % i for i in range(1, len(sheets) + 1)]:
            info = zipfile.ZipInfo(part, date_time=(2020, 1, 1, 0, 0, 0))
            z.writestr(info, '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' + parts[part],
                       zipfile.ZIP_DEFLATED)


def write_ods(path, sheets):
    doc = OpenDocumentSpreadsheet()
    for sheet_name, cells in sheets:
        table = Table(name=sheet_name)
        last_row = max((r for r, _ in cells), default=0)
        for r in range(1, last_row + 1):
            row = TableRow()
            cols = [c for (rr, c) in cells if rr == r]
            for c in range(1, max(cols, default=0) + 1):
                v = cells.get((r, c))
                if v is None:
                    cell = TableCell()
                elif isinstance(v, bool):
                    cell = TableCell(valuetype="boolean", booleanvalue="true" if v else "false")
                    cell.addElement(P(text="TRUE" if v else "FALSE"))
                elif isinstance(v, (int, float)):
                    cell = TableCell(valuetype="float", value=repr(v))
                    cell.addElement(P(text=repr(v)))
                elif isinstance(v, str):
                    cell = TableCell(valuetype="string")
                    cell.addElement(P(text=v))
                elif v[0] == "date":
                    cell = TableCell(valuetype="date", datevalue=v[1])
                    cell.addElement(P(text=v[1]))
                elif v[0] == "error":
                    # As LibreOffice stores an error result: a number 0 marked as an error.
                    cell = TableCell(formula="of:=1/0", valuetype="float", value="0")
                    cell.setAttrNS(CALCEXT, "value-type", "error")
                    cell.addElement(P(text=v[1]))
                elif isinstance(v[2], str):
                    cell = TableCell(formula="of:=" + v[1], valuetype="string", stringvalue=v[2])
                    cell.addElement(P(text=v[2]))
                else:
                    cell = TableCell(formula="of:=" + v[1], valuetype="float", value=repr(v[2]))
                    cell.addElement(P(text=repr(v[2])))
                row.addElement(cell)
            table.addElement(row)
        doc.spreadsheet.addElement(table)
    doc.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    books = {
        "cells": [("Cells", CELL_KINDS), ("Second", {(1, 1): "second sheet"})],
        "traced": traced(),
        "traced_nosheet9": traced(with_sheet9=False),
        "traced_error": traced(error_at=(3, 6)),  # F3: site 2, copied into C2 of Sheet3
        "realistic": realistic(),
        "realistic_history": realistic(time_history=True),
    }
    for book, sheets in books.items():
        write_xls(os.path.join(out, book + ".xls"), sheets)
        write_xlsx(os.path.join(out, book + ".xlsx"), sheets)
        write_ods(os.path.join(out, book + ".ods"), sheets)
    # cells.xlsx without the part of its second sheet: a sheet that cannot be found.
    with zipfile.ZipFile(os.path.join(out, "cells.xlsx")) as src, \
            zipfile.ZipFile(os.path.join(out, "cells_missing_part.xlsx"), "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            if info.filename != "xl/worksheets/sheet2.xml":
                dst.writestr(info, src.read(info.filename), zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
