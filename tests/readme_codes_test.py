#!/usr/bin/env python3
"""The README's tables of the event stream's words hold every word the program gives, and no
other: the error codes (`error` lines) and the result words (a summary's components, a step's
end, a station's verdict).

  readme_codes_test.py --source SOURCE_DIR [--readme FILE]

The words are read from the sources where the program defines them, the tables from the README;
each word one side has and the other lacks is named, with the file that gives it.
"""
import argparse
import os
import re
import sys

WORD = r'"([a-z0-9]+(?:-[a-z0-9]+)*)"'


def sources(root):
    """(path relative to root, text) of every C++ file under src/."""
    for folder, _, names in sorted(os.walk(os.path.join(root, "src"))):
        for name in sorted(names):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, root), f.read()


def function_bodies(text, name):
    """The bodies of the definitions of function `name` in text."""
    for m in re.finditer(r"\b" + name + r"\([^)]*\)\s*(?:const\s*)?\{(.*?)\n\}", text, re.S):
        yield m.group(1)


def program_words(root):
    """{table: {word: file that gives it}} from the sources, and what could not be found."""
    words = {"codes": {}, "summary": {}, "step": {}, "verdict": {}}
    problems = []
    tables = 0

    def add(table, word, path):
        words[table].setdefault(word, path)

    for path, text in sources(root):
        # The one table from a text to its code, and the codes said without a text.
        table = re.findall(r"\{TextId::\w+,\s*" + WORD + r"\}", text)
        for word in table:
            add("codes", word, path)
        if table:
            tables += 1
            # The port's reasons, chosen beside the table.
            for body in function_bodies(text, "PortErrorCode"):
                for word in re.findall(r"return " + WORD + ";", body):
                    add("codes", word, path)
        for word in re.findall(r"constexpr char kError\w*\[\]\s*=\s*" + WORD + ";", text):
            add("codes", word, path)
        for word in re.findall(r'\{"code",\s*' + WORD + r"\}", text):
            add("codes", word, path)
        for word in re.findall(r'EmitError\([^;{}"]*' + WORD, text):
            add("codes", word, path)
        # The result words.
        for body in function_bodies(text, "OutcomeName"):
            for word in re.findall(r"return " + WORD + ";", body):
                add("summary", word, path)
        for body in function_bodies(text, "ResultName"):
            for word in re.findall(r"return " + WORD + ";", body):
                add("step", word, path)
        for word in re.findall(r"EndStep\(" + WORD + r"\)", text):
            add("step", word, path)
        for call in re.findall(r'Emit\("verdict",.*?;', text, re.S):
            for result in re.findall(r'\{"result",\s*([^{}]*)\}', call):
                for word in re.findall(WORD, result):
                    add("verdict", word, path)
    # Where a definition moved, the words would vanish from one side only: say so.
    if tables != 1:
        problems.append("the sources hold %d tables of error codes ({TextId::..., \"code\"}), "
                        "not one: update this test" % tables)
    where = {
        "summary": "OutcomeName (a component's result)",
        "step": "ResultName (a step's end)",
        "verdict": 'Emit("verdict", ...)',
    }
    for table, found in words.items():
        if not found and table in where:
            problems.append("the sources give no %s words from %s: update this test"
                            % (table, where[table]))
    return words, problems


def section(readme, heading):
    """The lines under the heading that starts with `heading`, up to the next heading."""
    lines = readme.splitlines()
    for i, line in enumerate(lines):
        if re.match(r"#+ " + re.escape(heading), line):
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("#")),
                       len(lines))
            return lines[i + 1:end]
    return None


def table_rows(lines):
    """The cells of each row of the tables in lines, header and rule left out."""
    rows = []
    header = True
    for line in lines:
        if not line.startswith("|"):
            header = True
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if header:
            header = False
            continue
        if all(re.fullmatch(r":?-+:?", c) for c in cells):
            continue
        rows.append(cells)
    return rows


def readme_words(readme):
    """{table: [(word, row cells)]} from the README, and what is wrong with its rows."""
    words = {"codes": [], "summary": [], "step": [], "verdict": []}
    problems = []
    tables = {"Error codes (`-j`)": 3, "Result words (`-j`)": 4}
    for heading, width in tables.items():
        lines = section(readme, heading)
        if lines is None:
            problems.append("no section '%s'" % heading)
            continue
        for cells in table_rows(lines):
            if len(cells) != width or not all(cells):
                problems.append("%s: the row %s needs %d cells, none empty"
                                % (heading, " | ".join(cells), width))
                continue
            if width == 3:
                table, word = "codes", cells[0]
            else:
                table, word = cells[0].strip("`"), cells[1]
                if table not in ("summary", "step", "verdict"):
                    problems.append("%s: '%s' is no line with a result" % (heading, cells[0]))
                    continue
            m = re.fullmatch(r"`([a-z0-9-]+)`", word)
            if not m:
                problems.append("%s: '%s' is not one word in backquotes" % (heading, word))
                continue
            words[table].append(m.group(1))
    return words, problems


def compare(program, documented):
    """What the README lacks, what it names that the program does not give, and repeats."""
    problems = []
    names = {"codes": "error code", "summary": "summary result", "step": "step result",
             "verdict": "verdict result"}
    for table, given in program.items():
        listed = documented[table]
        for word in sorted(set(w for w in listed if listed.count(w) > 1)):
            problems.append("the %s `%s` has more than one row" % (names[table], word))
        for word in sorted(set(given) - set(listed)):
            problems.append("the %s `%s` (given in %s) is missing from the README"
                            % (names[table], word, given[word]))
        for word in sorted(set(listed) - set(given)):
            problems.append("the README lists the %s `%s`, which the program does not give"
                            % (names[table], word))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--readme")
    args = parser.parse_args()
    readme_path = args.readme or os.path.join(args.source, "README.md")
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    program, source_problems = program_words(args.source)
    documented, problems = readme_words(readme)
    problems += compare(program, documented)
    for problem in source_problems:
        print("src: %s" % problem)
    for problem in problems:
        print("%s: %s" % (readme_path, problem))
    return 1 if source_problems or problems else 0


if __name__ == "__main__":
    sys.exit(main())
