#!/usr/bin/env python3
"""checkExports.py <include dir> <library dir>

Lists the dynamic symbols that each installed library defines and fails on any that its installed
headers do not declare: for the C libraries, exactly the functions that the headers mark with
QUARVEL_API; for the C++ library, symbols of org::quarvel whose every enclosing class is one that
an installed header defines, so that nothing of Xerces-C, log4cplus, omnithread or the standard
library, and no class of a header that stays in the source tree, becomes part of the ABI."""
import re
import subprocess
import sys
from pathlib import Path

include, libdir = Path(sys.argv[1]), Path(sys.argv[2])


def exported(library):
    """The defined dynamic symbols of the library, mangled and demangled."""
    nm = subprocess.run(['nm', '-D', '--defined-only', str(libdir / library)], check=True,
                        capture_output=True, text=True).stdout
    names = [line.split()[-1].split('@')[0] for line in nm.splitlines() if line.strip()]
    demangled = subprocess.run(['c++filt'], input='\n'.join(names), check=True,
                               capture_output=True, text=True).stdout.splitlines()
    return list(zip(names, demangled))


def headerTexts(directory):
    """The text of each installed header of the library, without its preprocessor lines."""
    return [(path, re.sub(r'(?m)^\s*#.*$', '', path.read_text()))
            for path in sorted((include / directory).rglob('*.h'))]


def checkC(library, directory):
    declared = {name for _, text in headerTexts(directory)
                for name in re.findall(r'\bQUARVEL_API\b[^;(]*?\b(\w+)\s*\(', text)}
    symbols = {name for name, _ in exported(library)}
    faults = [f'{library}: exports {name}, which no installed header declares'
              for name in sorted(symbols - declared)]
    faults += [f'{library}: does not export {name}, which an installed header declares'
               for name in sorted(declared - symbols)]
    return faults, len(symbols)


# Demangled prefixes: of a class itself, of a variable, of a function.
CLASS_PREFIXES = ('typeinfo name for ', 'typeinfo for ', 'vtable for ', 'VTT for ',
                  'construction vtable for ')
OTHER_PREFIXES = ('guard variable for ', 'non-virtual thunk to ', 'virtual thunk to ',
                  'covariant return thunk to ')


def qualifiedName(text):
    """The components of the name that the text declares, without template arguments; the return
    type of a function template and the parameter list are left out."""
    text = re.sub(r'\[abi:\w+\]', '', text)
    text = re.sub(r'::operator(\(\)|[^(]*)\(', '::operator(', text)
    depth, start, end = 0, 0, len(text)
    for i, c in enumerate(text):
        if c in '<(' and not (c == '(' and depth == 0):
            depth += 1
        elif c in '>)':
            depth -= 1
        elif c == '(' and depth == 0:
            end = i
            break
        elif c == ' ' and depth == 0:
            start = i + 1
    components, depth, piece = [], 0, ''
    name = text[start:end]
    i = 0
    while i < len(name):
        c = name[i]
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif depth == 0 and name.startswith('::', i):
            components.append(piece)
            piece, i = '', i + 2
            continue
        elif depth == 0:
            piece += c
        i += 1
    return components + [piece]


def checkCxx(library, directory):
    texts = headerTexts(directory)
    scopes = {'org', 'quarvel'}
    for _, text in texts:
        for spec in re.findall(r'\bnamespace\s+([\w:]+)\s*\{', text):
            scopes.update(spec.split('::'))
        scopes.update(re.findall(
            r'\b(?:class|struct)\s+(?:QUARVEL_CXX_API\s+)?(\w+)\s*(?:final\s*)?[:{]', text))
    faults, symbols = [], exported(library)
    for mangled, name in symbols:
        whole = name.startswith(CLASS_PREFIXES)
        for prefix in CLASS_PREFIXES + OTHER_PREFIXES:
            if name.startswith(prefix):
                name = name[len(prefix):]
                break
        for part in name.split('-in-'):
            components = qualifiedName(part)
            enclosing = components if whole else components[:-1]
            unknown = [c for c in enclosing if c not in scopes]
            if components[:2] != ['org', 'quarvel'] or unknown:
                faults.append(f'{library}: exports {name} ({mangled})')
                break
    return faults, len(symbols)


faults = []
for library, directory, check in (('libquarvelClientC.so', 'quarvelClientC', checkC),
                                  ('libquarvelQueueC.so', 'quarvelQueueC', checkC),
                                  ('libquarvelClient.so', 'quarvelClient', checkCxx)):
    found, count = check(library, directory)
    print(f'{library}: {count} symbols exported, {len(found)} not declared for applications')
    faults += found
for fault in faults:
    print(fault, file=sys.stderr)
sys.exit(1 if faults else 0)
