"""Writes darnivo.xls, the example's site workbook, from sites.csv.

Run with Debian's Python, which has python3-xlwt:  /usr/bin/python3 -m example.make_workbook
(writes example/darnivo.xls from example/sites.csv; arguments: [workbook [sites.csv]]).

How Darnivo turns the workbook into each site's Tavro.inp, line r from row r of the site sheet:
  line 1        NL                          master column B of the site row
  lines 2..11   the ten column groups       group k: 1st column, then the 3rd to 6th columns
  line 12       row 12 of the site sheet    not written by Darnivo: kept from this workbook
  lines 13..17  master rows 14..18          the shared block
  line 18       master row 19 (sites 8-10), row 18 of the site sheet (sites 1-7)
The solver skips lines that hold only tabs while it seeks values, so for NL layers the layers
fill groups 1..NL and the base record "IBASE EMOD RHO DAMP POIS" goes into group NL+1. A site
with ten layers has no group left: its base record lives in row 12 of its own site sheet, and
that row is empty on every other site sheet, so the solver finds the base and then the shared
block. Rows 18 and 19 stay empty: the solver's last record is SCALE NFFT TMIN on line 17.
"""

import os
import sys

import xlwt

from .sites import MAX_LAYERS, SITE_COUNT, SITES_CSV, InputError, Site, Stratum, load_sites
from .sites import seed_chain_runs

GROUP_WIDTH = 8
FIRST_GROUP_COLUMN = 2  # column C, counting from 0
NOTE_COLUMN = 8  # column I: beyond the block A:G that Darnivo copies and writes
IBASES = {"elastic": 1, "rigid": 0}  # IBASE 1: the solver includes the elastic base

# The shared block, master rows 14 to 19 (A14:G19): records NL+3 to NL+7 of the site model.
SHARED_BLOCK = [
    ([1], "NFREQ: one listed frequency (IGEN = 1 replaces the list by the generated grid)"),
    ([6.283185], "OMEGA(1) in rad/s, the listed frequency (1 Hz)"),
    (
        [1, 0.0001, 0.15, 2048],
        "IGEN OMEGA0 DOMEGA NSTEP: generated grid; with ITH = 1 the solver "
        "derives OMEGA0, DOMEGA and NSTEP from the record",
    ),
    ([1], "ITH: read extern.th and compute the surface acceleration"),
    (
        [1.0, 0, 0.02],
        "SCALE NFFT TMIN: samples in g kept in g, transform length chosen by the "
        "solver, grid up to 1/0.02 s = 50 Hz (the record's Nyquist frequency)",
    ),
    ([], "empty: line 18 of sites 8 to 10, after the last record the solver reads"),
]
SHARED_FIRST_ROW = 13  # row 14, counting from 0


def layer_cells(layer: Stratum) -> list:
    """The eight cells of a column group; Darnivo copies the 1st and the 3rd to 6th."""
    return [
        layer.thickness,
        layer.soil,
        layer.emod,
        layer.density,
        layer.damping,
        layer.poisson,
        layer.vs,
        None,
    ]


def base_record(site: Site) -> list:
    base = site.base
    return [IBASES[site.base_type], base.emod, base.density, base.damping, base.poisson]


def write_row(sheet, row: int, first_column: int, cells: list) -> None:
    for offset, value in enumerate(cells):
        if value is not None:
            sheet.write(row, first_column + offset, value)


def write_master(sheet, sites: list[Site]) -> None:
    header = ["site", "NL"]
    for k in range(1, MAX_LAYERS + 1):
        header += [
            f"THK{k} m",
            f"soil {k}",
            f"EMOD{k} kPa",
            f"RHO{k} Mg/m3",
            f"DAMP{k}",
            f"POIS{k}",
            f"Vs{k} m/s",
            "",
        ]
    write_row(sheet, 0, 0, header)
    for site in sites:
        row = site.number  # site N on row N+1
        write_row(sheet, row, 0, [f"{site.number} {site.name}", len(site.layers)])
        groups = [layer_cells(layer) for layer in site.layers]
        if len(site.layers) < MAX_LAYERS:
            ibase, emod, rho, damp, pois = base_record(site)
            groups.append(
                [
                    ibase,
                    f"base: {site.base.soil} (IBASE = {ibase})",
                    emod,
                    rho,
                    damp,
                    pois,
                    site.base.vs,
                    None,
                ]
            )
        else:
            note_column = FIRST_GROUP_COLUMN + MAX_LAYERS * GROUP_WIDTH
            sheet.write(
                row,
                note_column,
                f"ten layers: the base record is in row 12 of Sheet{site.number + 1}",
            )
        for k, cells in enumerate(groups):
            write_row(sheet, row, FIRST_GROUP_COLUMN + k * GROUP_WIDTH, cells)
    sheet.write(
        SHARED_FIRST_ROW - 1,
        0,
        "Shared block A14:G19, copied to every site sheet (rows 14-18 for sites 1-7)",
    )
    for offset, (values, note) in enumerate(SHARED_BLOCK):
        write_row(sheet, SHARED_FIRST_ROW + offset, 0, values)
        sheet.write(SHARED_FIRST_ROW + offset, NOTE_COLUMN, note)


def write_site_sheet(sheet, site: Site) -> None:
    sheet.write(
        0,
        NOTE_COLUMN,
        f"Site {site.number}, {site.name}: Darnivo fills A1:E11 and "
        "A13:G17 (A13:G18 for sites 8 to 10) from Sheet1",
    )
    if len(site.layers) == MAX_LAYERS:
        write_row(sheet, 11, 0, base_record(site))
        sheet.write(
            11, NOTE_COLUMN, "base record of the ten-layer column: IBASE EMOD RHO DAMP POIS"
        )


def write_workbook(target: str, sites: list[Site]) -> None:
    book = xlwt.Workbook()
    write_master(book.add_sheet("Sheet1"), sites)
    for site in sites:
        write_site_sheet(book.add_sheet(f"Sheet{site.number + 1}"), site)
    book.save(target)


def main() -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "darnivo.xls")
    source = sys.argv[2] if len(sys.argv) > 2 else SITES_CSV
    try:
        sites = load_sites(source)
    except InputError as error:
        print(f"make_workbook: {error}", file=sys.stderr)
        return 1
    if not seed_chain_runs(sites):
        print(
            f"make_workbook: {source}: {len(sites)} sites; the workbook holds exactly "
            f"{SITE_COUNT}",
            file=sys.stderr,
        )
        return 1
    write_workbook(target, sites)
    print(f"wrote {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
