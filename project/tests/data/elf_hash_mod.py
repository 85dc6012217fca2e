#!/usr/bin/python3
# For each line of hexadecimal bytes on stdin: pyelftools' ELF hash of those
# bytes, mod the number given as the argument.
import sys

from elftools.elf.hash import ELFHashTable

modulus = int(sys.argv[1])
for line in sys.stdin:
    print(ELFHashTable.elf_hash(bytes.fromhex(line.strip())) % modulus)
