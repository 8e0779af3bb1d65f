#!/bin/bash
# Builds the MSI from the wixl source and a folder holding OstrelService.exe and
# OstrelService.ico, then sets what wixl cannot write.
#
#   build-msi.sh WXS STAGE_DIR VERSION OUTPUT.msi
set -euo pipefail
wxs=$(readlink -f "$1")
stage=$2
version=$3
output=$(readlink -f "$(dirname "$4")")/$(basename "$4")

# wixl takes the file names relative to the folder it runs in.
(cd "$stage" && wixl -a x64 -D "Version=$version" -D Exe=OstrelService.exe \
    -D Icon=OstrelService.ico -o "$output.tmp" "$wxs")
# The menu's shortcut only with an instance to configure.
msibuild "$output.tmp" -q \
    "UPDATE \`Component\` SET \`Condition\` = 'SETUPINSTANCE' WHERE \`Component\` = 'SetupShortcut'"
mv "$output.tmp" "$output"
