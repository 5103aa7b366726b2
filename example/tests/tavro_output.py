"""The solver's TAVRO.OUT and TIME.OUT, read apart from the report's own readers, so that the
tests check the report against the files themselves."""


def read_lines(path: str) -> list[str]:
    with open(path, "rb") as data:
        text = data.read().decode("ascii")
    assert text.endswith("\r\n"), f"{path}: records end with CR LF"
    return text[:-2].split("\r\n")


def tavro_out(path: str) -> list[tuple[int, float, float]]:
    """(index, circular frequency, |TF|) per record, read by splitting on blanks."""
    records = []
    for line in read_lines(path):
        index, omega, _re, _im, amp = line.split()
        records.append((int(index), float(omega), float(amp)))
    return records


def time_out(path: str) -> tuple[list[int], float, int, list[float], int]:
    """Search records (k; NPTS candidate) come in pairs before the header NPTS DT NFFT."""
    lines = read_lines(path)
    k = 0
    while len(lines[2 * k].split()) == 1:
        k += 1
    npts, dt, nfft = lines[2 * k].split()
    samples = [float(v) for v in lines[2 * k + 1 :]]
    return [int(lines[2 * i]) for i in range(k)], float(dt), int(nfft), samples, int(npts)
