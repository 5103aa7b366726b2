"""Reads the report back as the tests check it: the page's tables, sections, pictures and
paragraphs, and whether a picture is a well-formed PNG."""

import html.parser
import struct
import zlib


class Page(html.parser.HTMLParser):
    """The report page: its tables (by class, rows of cell texts; every table of a class in
    table_lists), its pictures, the ids of its sections, the pictures of each section and the
    text of its convention paragraph."""

    def __init__(self, path: str):
        super().__init__()
        self.tables: dict[str, list[list[str]]] = {}
        self.table_lists: dict[str, list[list[list[str]]]] = {}
        self.images: list[str] = []
        self.sections: list[str] = []
        self.section_images: dict[str, list[str]] = {}
        self.convention = ""
        self.paragraphs: dict[str, list[str]] = {}  # by class: the texts, each in one line
        self._paragraph: list[str] | None = None
        self._table = self._row = self._cell = None
        self._section: list[str] = []
        self._in_convention = False
        with open(path) as page:
            self.text = page.read()
        self.feed(self.text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table":
            self._table = self.tables.setdefault(attrs.get("class", ""), [])
            self._own_table = []
            self.table_lists.setdefault(attrs.get("class", ""), []).append(self._own_table)
        elif tag == "tr" and self._table is not None:
            self._row = []
            self._table.append(self._row)
            self._own_table.append(self._row)
        elif tag in ("td", "th") and self._row is not None:
            self._cell = []
        elif tag == "img":
            self.images.append(attrs["src"])
            if self._section:
                self.section_images.setdefault(self._section[-1], []).append(attrs["src"])
        elif tag == "section":
            self.sections.append(attrs["id"])
            self._section.append(attrs["id"])
        elif tag == "p" and attrs.get("class"):
            self._in_convention = attrs["class"] == "convention"
            self._paragraph = []
            section = self._section[-1] if self._section else ""
            self.paragraphs.setdefault(f"{section}/{attrs['class']}", []).append(self._paragraph)

    def handle_endtag(self, tag):
        if tag == "table":
            self._table = None
        elif tag == "tr":
            self._row = None
        elif tag in ("td", "th") and self._cell is not None:
            self._row.append("".join(self._cell).strip())
            self._cell = None
        elif tag == "section":
            self._section.pop()
        elif tag == "p":
            self._in_convention = False
            self._paragraph = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)
        if self._in_convention:
            self.convention += " ".join(data.split()) + " "
        if self._paragraph is not None:
            self._paragraph.append(" ".join(data.split()))

    def texts(self, section: str, kind: str) -> list[str]:
        """The texts of the paragraphs of a class in a section."""
        return [" ".join(parts) for parts in self.paragraphs.get(f"{section}/{kind}", [])]


def png_problem(path: str) -> str | None:
    """None for a well-formed PNG (signature, IHDR first, every chunk's CRC, IEND last)."""
    with open(path, "rb") as picture:
        data = picture.read()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "no PNG signature"
    offset, kinds = 8, []
    while offset < len(data):
        if offset + 12 > len(data):
            return "truncated chunk"
        (length,) = struct.unpack(">I", data[offset : offset + 4])
        kind = data[offset + 4 : offset + 8]
        body = data[offset + 8 : offset + 8 + length]
        (crc,) = struct.unpack(">I", data[offset + 8 + length : offset + 12 + length])
        if zlib.crc32(kind + body) != crc:
            return f"bad CRC in {kind!r}"
        kinds.append(kind)
        offset += 12 + length
    if kinds[:1] != [b"IHDR"] or kinds[-1:] != [b"IEND"] or b"IDAT" not in kinds:
        return f"chunks {kinds}"
    width, height = struct.unpack(">II", data[16:24])
    return None if width >= 300 and height >= 300 else f"only {width} x {height}"
