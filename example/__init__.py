"""The ten-site example: its inputs, the layout of a run and the report (example/README.md).

The modules run as `python3 -m example.NAME` at the top of the repository.
"""
