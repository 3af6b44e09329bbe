"""Runs the numpy recipes of the README on recorded files and checks what they give."""
import contextlib
import io
import os
import re
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)  # no numpy: the test is skipped

readme, golden = sys.argv[1], sys.argv[2]
text = open(readme, encoding="utf-8").read()
section = text[text.index("### Reading the file with numpy"):]
recipe = re.search(r"```python\n(.*?)```", section, re.S).group(1)
scope = {}
exec(recipe, scope)
usage_section = text[text.index("### Using `Coe` with numpy"):]
usage = re.search(r"```python\n(.*?)```", usage_section, re.S).group(1)

head, X, nVnC, Coe, Pow = scope["read_coefficients"](golden + "/one_variable_order_6/PCoesE16.bin")
assert int(head["nVT"]) == 1 and int(head["nOrdMax"]) == 6 and int(head["nCT"]) == 7
assert list(head["nOrd"]) == [6] + [0] * 9
assert int(head["iPolyClass"]) == 1
assert float(head["CoeDiv"]["hi"]) == 80.0 and float(head["PowDiv"]["hi"]) == 729.0
assert np.allclose(X["hi"][0], [-1, -2 / 3, -1 / 3, 0, 1 / 3, 2 / 3, 1], rtol=0, atol=1e-16)
assert list(nVnC[:, 0]) == list(range(7))
# Term 1 (the constant) takes the value at the middle sample point: 80 there, 0 elsewhere.
assert list(Coe["hi"][0]) == [0, 0, 0, 80, 0, 0, 0]
assert list(Pow["hi"][1]) == [729, -486, 324, -216, 144, -96, 64]
product = (Pow["hi"] / 729.0) @ (Coe["hi"] / 80.0)
assert np.allclose(product, np.eye(7), rtol=0, atol=1e-12)

head, X, nVnC, Coe, Pow = scope["read_coefficients"](golden + "/two_variables_orders_2_4/PCoesE224.bin")
assert Coe.shape == (15, 15) and X.shape == (2, 5) and nVnC.shape == (15, 2)
assert list(X["hi"][0]) == [-1, 0, 1, 0, 0]  # slots past the first variable's order hold 0
assert list(nVnC[14]) == [2, 4]

# The worked example: it fits a known polynomial on the file of orders 2 and 4
# and prints each nonzero coefficient with the powers of its term.
os.chdir(golden + "/two_variables_orders_2_4")
printed = io.StringIO()
with contextlib.redirect_stdout(printed):
    exec(usage, scope)
assert printed.getvalue().split("\n")[:-1] == ["[0 0] 1.0", "[1 0] 2.0", "[1 2] -3.0", "[0 4] 0.5"], printed.getvalue()
terms, a = scope["terms"], scope["a"]
assert len(a) == 15 and terms.shape == (15, 2)

print("numpy recipes read and use the recorded files")
