#!/usr/bin/env python3
"""Draws a rule picture for rule transitions: 800 x 600 grey, dark on the left to light on the right.

    make_rule_picture.py OUTPUT_FILE
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from make_demo_images import write_png  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_rule_picture.py OUTPUT_FILE")
    width, height = 800, 600
    row = bytes(x * 255 // (width - 1) for x in range(width))
    write_png(sys.argv[1], width, height, [row] * height, False, grey=True)


if __name__ == "__main__":
    main()
