#!/usr/bin/python3
"""The binary64 reference beside the program: the inverse of the same powers
matrix by LAPACK through numpy (16 digits, partial pivoting), and the check
product inverse times matrix, timed in this process.

    bench/lapack_reference.py FILE.bin TERMS [REPEATS]

The matrix is the high parts of Pow, the last TERMS*TERMS quads of the
program's binary file. Prints the medians in seconds and the BLAS numpy uses.
"""
import os
import statistics
import sys
import time

import numpy as np


def blas_library():
    """The BLAS behind numpy as the system's alternatives resolve it."""
    for path in ("/etc/alternatives/libblas.so.3-x86_64-linux-gnu", "/etc/alternatives/libblas.so.3"):
        if os.path.exists(path):
            return os.path.realpath(path)
    return "unknown"


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    path, n = sys.argv[1], int(sys.argv[2])
    repeats = int(sys.argv[3]) if len(sys.argv) == 4 else 3
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        f.seek(size - 16 * n * n)
        quads = np.frombuffer(f.read(16 * n * n), dtype="<f8").reshape(n * n, 2)
    # Column after column, as the program stores it.
    pow_hi = np.array(quads[:, 0].reshape(n, n).T, order="F")
    inverse_times, check_times = [], []
    for _ in range(repeats):
        start = time.perf_counter()
        coe = np.linalg.inv(pow_hi)
        middle = time.perf_counter()
        error = np.abs(coe @ pow_hi - np.eye(n)).max()
        end = time.perf_counter()
        inverse_times.append(middle - start)
        check_times.append(end - middle)
    inverse, check = statistics.median(inverse_times), statistics.median(check_times)
    print(f"binary64 LAPACK: inverse {inverse:.3f} s + check product {check:.3f} s = {inverse + check:.3f} s"
          f" (largest error {error:.1e}; BLAS {blas_library()})")
    print(f"lapack_seconds {inverse + check:.6f}")


if __name__ == "__main__":
    main()
