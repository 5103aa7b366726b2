"""The example's tests: `python3 -m example.tests.NAME_test` at the top (example/CMakeLists.txt)."""
