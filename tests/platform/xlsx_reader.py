"""An independent reader and maker of workbook files for the tests (openpyxl).

  xlsx_reader.py make PATH [CELL]
                             writes a two-sheet workbook; the second sheet is active at C5 (or
                             CELL), and F5 holds a formula
  xlsx_reader.py dump PATH   prints the workbook as JSON: sheets, active sheet, active cell,
                             every cell's value (formulas as text), bold cells, column widths
"""
import json
import sys

import openpyxl
from openpyxl.styles import Font


def make(path, active="C5"):
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "First"
    first["A1"] = "keep"
    first["A2"] = 42
    second = wb.create_sheet("Second")
    second["B5"] = 7
    second["C5"] = "old"
    second["C5"].font = Font(bold=True)
    second["F5"] = "=B5*2"
    second["A9"] = "below"
    second.column_dimensions["A"].width = 20
    second.sheet_view.selection[0].activeCell = active
    second.sheet_view.selection[0].sqref = active
    wb.active = 1
    first.sheet_view.tabSelected = False
    second.sheet_view.tabSelected = True
    wb.save(path)


def dump(path):
    wb = openpyxl.load_workbook(path)
    out = {"sheets": wb.sheetnames, "active": wb.active.title, "cells": {}, "bold": [], "widths": {}}
    out["activeCell"] = wb.active.sheet_view.selection[0].activeCell
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is not None:
                    out["cells"][ws.title + "!" + cell.coordinate] = cell.value
                    if cell.font is not None and cell.font.b:
                        out["bold"].append(ws.title + "!" + cell.coordinate)
        for key, dim in ws.column_dimensions.items():
            if dim.width:
                out["widths"][ws.title + "!" + key] = dim.width
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    {"make": make, "dump": dump}[sys.argv[1]](*sys.argv[2:])
