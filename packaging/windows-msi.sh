#!/usr/bin/env bash
# Builds the Windows installer OUT.msi (packaging/vqconv.wxs) of VERSION from the two programs:
# stripped copies of them and the read-me (CR LF) go into it. wixl (msitools) makes the
# package; msibuild then adds what wixl cannot write: the PATH entries (the Environment table and
# its two actions), the conditions that pick the user's or the system's PATH, the custom actions
# as immediate type 51 (a property set; wixl makes them deferred), HKMU (-1) as the start-menu
# entry's registry root (wixl writes 4, which is no root), and the removal of an older version
# right after InstallValidate, before anything of the new one is installed (wixl moves it after
# InstallFinalize once the package has custom actions). The folder goes at the PATH's front: an
# uninstall then leaves the PATH exactly as it found it under Wine too, whose installer leaves the
# ';' before an entry it removes from the end.
# Usage: windows-msi.sh VERSION OUT.msi vqconv.exe vqconv-cli.exe
set -euo pipefail
version=$1 out=$2 window=$3 cli=$4
here=$(cd "$(dirname "$0")" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/vqconv-msi-XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$window" "$stage/vqconv.exe"
cp "$cli" "$stage/vqconv-cli.exe"
x86_64-w64-mingw32-strip "$stage/vqconv.exe" "$stage/vqconv-cli.exe"
sed 's/$/\r/' "$here/windows-readme.txt" >"$stage/README.txt"
cp "$here/../app/win32/vqconv.ico" "$stage/vqconv.ico"
rm -f "$out"
# wixl takes sources relative to the folder it runs in.
(cd "$stage" && wixl -a x64 -D Version="$version" -D Stage=. -D Icon=vqconv.ico -o package.msi "$here/vqconv.wxs")
msibuild "$stage/package.msi" -q "UPDATE \`CustomAction\` SET \`Type\` = 51" \
  -q "UPDATE \`Registry\` SET \`Root\` = -1 WHERE \`Root\` = 4" \
  -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1401 WHERE \`Action\` = 'RemoveExistingProducts'" \
  -q "UPDATE \`Component\` SET \`Condition\` = 'NOT ALLUSERS' WHERE \`Component\` = 'UserPath'" \
  -q "UPDATE \`Component\` SET \`Condition\` = 'ALLUSERS' WHERE \`Component\` = 'SystemPath'" \
  -q "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE, \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)" \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('UserPath', '=-Path', '[INSTALLDIR];[~]', 'UserPath')" \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('SystemPath', '=-*Path', '[INSTALLDIR];[~]', 'SystemPath')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
mv "$stage/package.msi" "$out"
