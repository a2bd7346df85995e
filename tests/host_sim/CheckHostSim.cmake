# Runs the main job and checks both its exit status and the milestones of each
# road in its printed timeline (ctest alone cannot check both at once).
execute_process(COMMAND ${HOST_SIM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "host_sim exited with ${status}\n${err}")
endif()
set(milestones
  # The earbud road: the relay process, an echo, a forced restart and the respawn.
  "the earbuds echoed \"hello, earbuds\"; pending count 0"
  "host: disconnected \"bridgeServiceRestarted\""
  "respawned: pid [0-9]+ -> pid [0-9]+; the old one is gone"
  "the earbuds echoed \"back again\"; pending count 0"
  "pid [0-9]+ has ended"
  # The dictation road on the virtual clock, with exact times.
  "\\[\\+0\\.050 s\\] Command-V down posted"
  "\\[\\+0\\.080 s\\] Editor requested the pasted data"
  "\\[\\+0\\.160 s\\] completion: outcome 0 \\(delivered\\)"
  "\\[\\+0\\.210 s\\] Space down typed"
  "\\[\\+0\\.480 s\\] pasteboard written \\(change count [0-9]+\\): clipboard restored \"ticket #4521\""
  "field now reads \"Notes: Ship the build on Friday\\.  \""
  "\\[\\+1\\.050 s\\] completion: outcome 1 \\(not requested\\)"
  # Reading before the paste: the editor's field, then the browser's page
  # once its tree was switched on by the retry 0.4 s later.
  "queryFocusedTextField in Editor: \\[\\+0\\.000 s\\] app com\\.example\\.editor, role AXTextField, before \"Notes: \", selected \"\", after \"\", cursor 7, readMethod \"range\""
  "collectVisibleWindowText in Browser: \\[\\+0\\.400 s\\] 5 lines: \"Release notes\", \"Release 4\\.2\", \"Ship date: Friday\", \"Owner: Ana\", \"Known issues\""
  # The window road on the virtual clock: close, Dock click, close in full screen, both quits, an update check.
  "MacUpdater: available"
  "\\[\\+0\\.100 s\\] home window closed: visible NO, closed NO \\(hidden, not closed\\)"
  "Dock click: the home window is back \\(visible YES, key YES\\); the host's reopen handler ran: NO"
  "mouse up: taken YES; the full-screen window saw 0 events"
  "\\[\\+1\\.800 s\\] left full screen"
  "\\[\\+1\\.800 s\\] home window hidden \\(ordered out, not closed\\)"
  "host: quit requested \\(Command-Q\\)"
  "\\[\\+3\\.300 s\\] terminate: sent so far: 0"
  "host: proceed; terminate: sent: 1 \\(only after proceed\\)"
  "host: quit requested \\(quit Apple event\\)"
  "quit Apple event delivered: handled YES, answered NO"
  "terminate: sent: 2, with the quit Apple event current: YES"
  "quit Apple event answered after proceed, 1\\.000 s after it was sent"
  "\\[\\+5\\.600 s\\] update check: found YES, message none"
)
foreach(m IN LISTS milestones)
  if(NOT out MATCHES "${m}")
    message(FATAL_ERROR "host_sim's timeline lacks: ${m}")
  endif()
endforeach()
