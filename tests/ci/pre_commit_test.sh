#!/usr/bin/env bash
# pre-commit with this repository's hook manifest, for real: a scratch
# repository of hooks holding .pre-commit-hooks.yaml, a scratch project that
# installs them, and commits. The check fails the commit and names the
# finding; after the repair (the other hook, run by hand) the commit passes.
# An --exclude in a hook's own entry leaves out a file pre-commit names.
# Files named like options (-omain.h, -y.h) stay files with the manifest's
# entries as they are (pre-commit try-repo): nothing else is written.
#
# Usage: pre_commit_test.sh SRCMEND SOURCE_DIR
set -euo pipefail
srcmend=$(realpath "$1")
source_dir=$(realpath "$2")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/hooks" "$scratch/project"
ln -s "$srcmend" "$scratch/bin/srcmend"
export PATH="$scratch/bin:$PATH"
export PRE_COMMIT_HOME="$scratch/cache" HOME="$scratch"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com
export GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com
git config --global init.defaultBranch main
git config --global safe.directory '*'

fail() { echo "FAILED: $*"; exit 1; }

cd "$scratch/hooks"
git init -q
cp "$source_dir/.pre-commit-hooks.yaml" .
git add .pre-commit-hooks.yaml
git commit -qm hooks
rev=$(git rev-parse HEAD)

cd "$scratch/project"
git init -q
cat > .pre-commit-config.yaml <<CONFIG
repos:
  - repo: $scratch/hooks
    rev: $rev
    hooks:
      - id: srcmend-check
        entry: srcmend --check --force-exclude --exclude=3rdparty --
      - id: srcmend
        entry: srcmend -y --force-exclude --exclude=3rdparty --
        stages: [manual]
CONFIG
mkdir -p src 3rdparty
printf 'template <typename T> f();\n' > src/a.h
printf 'int x;\n' > src/ok.cpp
printf 'template <typename T> g();\n' > 3rdparty/b.h
printf 'template <typename T> not_c_or_cxx;\n' > notes.txt
printf 'int main_h;\n' > main.h
printf 'template <typename T> o();\n' > ./-omain.h
printf 'template <typename T> y();\n' > ./-y.h
git add -A
pre-commit install >/dev/null

if git commit -qm "needs repair" > "$scratch/first.log" 2>&1; then
  cat "$scratch/first.log"; fail "the commit of a file to repair passed"
fi
grep -qF 'src/a.h:1:11: note: template <typename _Ty> fix' "$scratch/first.log" ||
  { cat "$scratch/first.log"; fail "the finding is not shown"; }
grep -qF '3rdparty' "$scratch/first.log" && { cat "$scratch/first.log"; fail "an excluded file"; }
grep -qF 'notes.txt' "$scratch/first.log" && { cat "$scratch/first.log"; fail "a text file"; }
grep -qF -- '-omain.h:1:11: note' "$scratch/first.log" ||
  { cat "$scratch/first.log"; fail "-omain.h is not checked"; }

# The manifest's hooks as they are, given every file: a name that looks like
# an option is a file to check or repair, main.h is never written.
if pre-commit try-repo "$scratch/hooks" srcmend-check --all-files > "$scratch/try.log" 2>&1; then
  cat "$scratch/try.log"; fail "the check of files to repair passed"
fi
for finding in -omain.h:1:11: -y.h:1:11: 3rdparty/b.h:1:11:; do
  grep -qF -- "$finding note" "$scratch/try.log" ||
    { cat "$scratch/try.log"; fail "no finding $finding"; }
done
[ "$(cat main.h)" = 'int main_h;' ] || fail "the check wrote main.h: $(cat main.h)"
pre-commit try-repo "$scratch/hooks" srcmend --all-files > "$scratch/try-repair.log" 2>&1 || true
[ "$(cat main.h)" = 'int main_h;' ] || fail "the repair wrote main.h: $(cat main.h)"
[ "$(cat ./-omain.h)" = 'template <class    T> o();' ] || fail "-omain.h not repaired"
[ "$(cat ./-y.h)" = 'template <class    T> y();' ] || fail "-y.h not repaired"
printf 'template <typename T> f();\n' > src/a.h
printf 'template <typename T> g();\n' > 3rdparty/b.h

# The repairing hook changes the file (and so fails, as hooks that change
# files do); the excluded file keeps its bytes.
if pre-commit run --hook-stage manual srcmend --all-files > "$scratch/repair.log" 2>&1; then
  cat "$scratch/repair.log"; fail "the repairing hook changed nothing"
fi
[ "$(cat src/a.h)" = 'template <class    T> f();' ] || fail "src/a.h not repaired: $(cat src/a.h)"
[ "$(cat 3rdparty/b.h)" = 'template <typename T> g();' ] || fail "3rdparty/b.h was changed"

git add -A
git commit -qm repaired > "$scratch/second.log" 2>&1 ||
  { cat "$scratch/second.log"; fail "the commit after the repair failed"; }
echo "pre-commit: the check failed the commit, then passed after the repair"
