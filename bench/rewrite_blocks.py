#!/usr/bin/env python3
"""Rewrites 64 bytes in one 32 KiB block of every hundred, in every file of a folder.

Usage: rewrite_blocks.py FOLDER   (fixed seed: the same blocks every time)
"""
import os
import random
import sys

random.seed(1)
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    blocks = os.path.getsize(path) // 32768
    with open(path, "r+b") as f:
        for b in random.sample(range(blocks), blocks // 100):
            f.seek(b * 32768 + random.randrange(32000))
            f.write(os.urandom(64))
