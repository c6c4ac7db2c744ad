#!/usr/bin/python3
# Declaration check: every function and variable that crosses a file boundary
# is declared once, in a header of the subsystem that defines it, with one
# signature. Parses every translation unit of the kernel build (the
# compile_commands.json of the build directory) plus one unit that includes
# every shared header, with libclang, and fails when:
#   twice       one entity has non-defining declarations at two places, or
#               one macro (a constant) is defined in two headers
#   signature   one C-linkage name has two different types across the tree
#   not-header  a source file declares an entity that another file defines
#   not-owner   a private header declares an entity defined outside the
#               directory that header belongs to (shared headers under
#               include/ and arch/*/include/ may declare anything)
# Usage: check-declarations.py <build-dir> [--jobs N] [--root TREE]
import argparse
import json
import os
import re
import shlex
import sys
from multiprocessing import Pool

import clang.cindex as ci

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), '..'))
SHARED_DIRS = ('include/', 'arch/arm64/include/')
FUNC = ci.CursorKind.FUNCTION_DECL
VAR = ci.CursorKind.VAR_DECL
SCOPES = (ci.CursorKind.NAMESPACE, ci.CursorKind.LINKAGE_SPEC, ci.CursorKind.UNEXPOSED_DECL)


def rel(path):
    path = os.path.realpath(path)
    return path[len(ROOT) + 1:] if path.startswith(ROOT + '/') else None


def tu_args(entry):
    args = shlex.split(entry['command']) if 'command' in entry else list(entry['arguments'])
    out, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ('-o', '-c'):
            skip = a == '-o'
            continue
        if os.path.realpath(os.path.join(entry['directory'], a)) == os.path.realpath(entry['file']):
            continue
        out.append(a)
    return out + ['-resource-dir', '/usr/lib/llvm-19/lib/clang/19', '-Wno-everything']


def walk(cursor, out):
    for c in cursor.get_children():
        if c.kind in SCOPES:
            walk(c, out)
            continue
        if c.kind not in (FUNC, VAR) or c.linkage != ci.LinkageKind.EXTERNAL:
            continue
        loc = c.location
        if loc.file is None:
            continue
        path = rel(loc.file.name)
        if path is None or path.startswith('build/'):
            continue
        # Only C-linkage entities have external linkage inside an anonymous
        # namespace, and they are the same entity as outside it.
        usr = c.get_usr().replace('@aN', '')
        # An array declared without its bound is the same entity as its
        # definition with one.
        typ = re.sub(r'\[\d+\]$', '[]', c.type.get_canonical().spelling)
        out.append((usr, c.spelling, path, loc.line, typ,
                    c.is_definition(), usr.startswith('c:@F@') and '#' not in usr
                    or (c.kind == VAR and usr.startswith('c:@') and '@F@' not in usr[3:])))


def parse(job):
    path, args, text = job
    index = ci.Index.create()
    opts = ci.TranslationUnit.PARSE_INCOMPLETE
    if text is not None:
        # The all-headers unit also records the macros (the constants).
        opts |= ci.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD
    try:
        unsaved = [(path, text)] if text is not None else None
        tu = index.parse(path, args=args, unsaved_files=unsaved, options=opts)
    except ci.TranslationUnitLoadError as e:
        return path, [], ['cannot parse: %s' % e], {}
    errors = ['%s:%d: %s' % (rel(d.location.file.name) or d.location.file.name, d.location.line,
                             d.spelling)
              for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error and d.location.file]
    out = []
    walk(tu.cursor, out)
    macros = {}
    if text is not None:
        for c in tu.cursor.get_children():
            if c.kind == ci.CursorKind.MACRO_DEFINITION and c.location.file:
                p = rel(c.location.file.name)
                if p and is_header(p):
                    macros.setdefault(c.spelling, set()).add((p, c.location.line))
    return path, out, errors, macros


ASM_GLOBAL = re.compile(r'^\s*(?:\.globl|\.global|ENTRY\(|SYM_[A-Z_]*START[A-Z_]*\()\s*([A-Za-z_][\w]*)',
                        re.M)


def asm_definitions():
    # Symbols that assembly files and top-level asm statements make global.
    defs = {}
    for d, _, files in os.walk(ROOT):
        r = rel(d)
        if r is None or r.startswith(('build', '.git')):
            continue
        for f in files:
            if f.endswith(('.S', '.cpp')):
                p = os.path.join(r, f)
                with open(os.path.join(ROOT, p), errors='replace') as fh:
                    for m in ASM_GLOBAL.finditer(fh.read()):
                        defs.setdefault(m.group(1), p)
    return defs


def shared(path):
    return path.startswith(SHARED_DIRS)


def is_header(path):
    return path.endswith('.h')


def all_headers_unit():
    # One unit that includes every shared header, so a header that no source
    # includes is still checked and two headers that disagree on a C
    # signature fail to compile together.
    heads = []
    for base in ('include/zorva', 'arch/arm64/include/asm'):
        if not os.path.isdir(os.path.join(ROOT, base)):
            continue
        for f in sorted(os.listdir(os.path.join(ROOT, base))):
            if f.endswith('.h'):
                heads.append('%s/%s' % (base.split('/')[-1], f))
    return ''.join('#include <%s>\n' % h for h in heads)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('build')
    ap.add_argument('--jobs', type=int, default=os.cpu_count())
    ap.add_argument('--root', help='the tree checked (default: this script\'s tree)')
    ap.add_argument('--all-headers', action='store_true',
                    help='parse the all-headers unit whatever the target')
    a = ap.parse_args()
    global ROOT
    if a.root:
        ROOT = os.path.realpath(a.root)
    with open(os.path.join(a.build, 'compile_commands.json')) as fh:
        cmds = json.load(fh)
    jobs, cxx_args, cxx_args_from_core = [], None, False
    for e in cmds:
        f = rel(e['file'])
        if f is None or not f.endswith('.cpp'):
            continue
        args = tu_args(e)
        jobs.append((e['file'], args, None))
        if cxx_args is None or f.startswith(('kernel/', 'mm/')) and \
                not cxx_args_from_core:
            cxx_args, cxx_args_from_core = args, f.startswith(('kernel/', 'mm/'))
    # The shared headers hold the architecture's inline assembly: the unit
    # that includes them all is parsed for the kernel's target only.
    if a.all_headers or any(x.startswith('--target=aarch64') for x in cxx_args or []):
        jobs.append((os.path.join(ROOT, 'build/all_headers.cpp'), cxx_args, all_headers_unit()))

    with Pool(a.jobs) as pool:
        results = pool.map(parse, jobs, chunksize=4)

    problems = []  # (key, message); the key has no line numbers
    decls = {}  # usr -> {(path, line): record}
    for path, out, errors, macros in results:
        problems += [('error %s' % e, 'error: %s' % e) for e in errors]
        for name, places in sorted(macros.items()):
            if len({p for p, _ in places}) > 1:
                problems.append(('macro %s' % name, 'twice: macro %s defined at %s' % (
                    name, ', '.join('%s:%d' % k for k in sorted(places)))))
        for usr, name, p, line, typ, is_def, c_link in out:
            places = decls.setdefault(usr, {})
            # A definition is seen as one in the unit that defines it.
            old = places.get((p, line))
            places[(p, line)] = (name, typ, is_def or bool(old and old[2]), c_link)
    asm = asm_definitions()

    by_c_name = {}
    for usr, places in decls.items():
        for (p, line), (name, typ, is_def, c_link) in places.items():
            if c_link:
                by_c_name.setdefault(name, set()).add((typ, p, line))

    for usr, places in sorted(decls.items()):
        name = next(iter(places.values()))[0]
        declared = sorted(k for k, v in places.items() if not v[2])
        # The host tests' stand-ins are not owners: the owner rules look at
        # the definitions outside tests/ only.
        defined = sorted(k for k, v in places.items() if v[2] and not k[0].startswith('tests/'))
        def_file = defined[0][0] if defined else asm.get(name)
        stand_in = any(v[2] for k, v in places.items() if k[0].startswith('tests/'))
        if len(declared) > 1:
            problems.append(('twice %s %s' % (name, ' '.join(sorted({p for p, _ in declared}))),
                             'twice: %s declared at %s'
                             % (name, ', '.join('%s:%d' % k for k in declared))))
        for p, line in declared:
            if not is_header(p) and (def_file or stand_in) and def_file != p:
                problems.append(('not-header %s %s' % (name, p),
                                 'not-header: %s:%d declares %s, defined in %s'
                                 % (p, line, name, def_file or 'a test stand-in')))
            elif is_header(p) and not shared(p) and def_file and \
                    not def_file.startswith(os.path.dirname(p) + '/'):
                problems.append(('not-owner %s %s' % (name, p),
                                 'not-owner: %s:%d declares %s, defined in %s'
                                 % (p, line, name, def_file)))

    for name, sigs in sorted(by_c_name.items()):
        types = sorted({t for t, _, _ in sigs})
        if len(types) > 1:
            problems.append(('signature %s' % name, 'signature: %s has %d types: %s' % (
                name, len(types),
                '; '.join('%s at %s:%d' % (t, p, l) for t, p, l in sorted(sigs)))))

    for _, msg in problems:
        print(msg)
    print('declaration check: %d translation units, %d entities, %d problems'
          % (len(jobs), len(decls), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
