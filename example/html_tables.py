"""An HTML table of text cells, escaped, as every table of the report is written."""

import html


def html_table(head: list[str], rows: list[list], css: str = "") -> str:
    """css: the table's class, the name the tests and style sheets know it by."""
    cells = "\n".join(
        "<tr>" + "".join(f"<td>{html.escape(str(v))}</td>" for v in row) + "</tr>" for row in rows
    )
    heading = "".join(f"<th>{html.escape(h)}</th>" for h in head)
    klass = f' class="{css}"' if css else ""
    return f"<table{klass}><thead><tr>{heading}</tr></thead>\n<tbody>\n{cells}\n</tbody></table>"
