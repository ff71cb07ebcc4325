#!/bin/sh
# check-exports.sh LIBRARY: fails when the presets library exports a symbol
# that is not its own API, or misses one of its factories.
set -u
library=$1
symbols=$(nm -DC --defined-only "$library") || { echo "nm failed on $library"; exit 1; }

status=0
leaked=$(printf '%s\n' "$symbols" | grep -E 'pndk::|pagora::|SQLite::|Impl|psdk::testing')
if [ -n "$leaked" ]; then
  echo "exported but internal:"
  printf '%s\n' "$leaked"
  status=1
fi

for factory in \
  'psdk::presets::ContextManager::CreateInstanceWithUserContext(' \
  'psdk::presets::ContextManager::CreateInstance(' \
  'psdk::presets::ContextManager::DeleteInstance()' \
  'psdk::presets::ContextFactory::DefaultDeviceContext()' \
  'psdk::presets::ContextFactory::DefaultUserContext()' \
  'psdk::presets::ContextFactory::DefaultBookContext()' \
  'psdk::presets::ContextFactory::DefaultViewContext()' \
  'psdk::presets::ReadingPresetsManager::GetInstance()' \
  'psdk::presets::ReadingPresetsManager::CreateInstance(' \
  'psdk::presets::ReadingPresetsManager::DeleteInstance()' \
  'psdk::presets::ReadingPresetsManager::SetUnsavedSettingsListener(' \
  'psdk::history::CreateHistoryViewModel()' \
  'psdk::framework::RunUpdater(int)' \
  'psdk::framework::RunEinkUpdater()'
do
  if ! printf '%s\n' "$symbols" | grep -qF "$factory"; then
    echo "not exported: $factory"
    status=1
  fi
done
[ $status -eq 0 ] && echo "exports of $library: $(printf '%s\n' "$symbols" | wc -l) symbols, all the library's own"
exit $status
