# Runs the main job and checks both its exit status and the milestones of each
# road in its printed timeline (ctest alone cannot check both at once).
execute_process(COMMAND ${HOST_SIM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "host_sim exited with ${status}\n${err}")
endif()
# A "." stands for each ";" of a line: a ";" would split the list, and each
# half would then match on its own.
set(milestones
  # The earbud road: the relay process, an echo, a forced restart and the respawn.
  "bridgeSend\\(\"hello, earbuds\"\\) with the relay in pid [0-9]+ held stopped: pending count right after the send 1"
  "the earbuds echoed \"hello, earbuds\". pending count 0"
  "host: disconnected \"bridgeServiceRestarted\""
  "respawned: pid [0-9]+ -> pid [0-9]+. the old one is gone"
  "bridgeSend\\(\"back again\"\\) with the relay in pid [0-9]+ held stopped: pending count right after the send 1"
  "the earbuds echoed \"back again\". pending count 0"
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
  # The indicator road on the virtual clock: made and parked, one dictation,
  # an error dismissed after 4 s, the status menu, a drag to the left edge and
  # a crossfade to display 2, all read back from the simulated screen.
  "controller made by name: state 0 \\(resting\\)"
  "menu bar item: tooltip \"Orvane dictation · Built-in mic · Press fn\", icon \"MenuBarDeviceMic\" 20 x 20 \\(template\\)"
  "\\[\\+0\\.000 s\\]   display panel off screen: \\(500, 78, 440 x 510\\) on display 1, alpha 1"
  "\\[\\+1\\.000 s\\] showStarting: state 5 \\(starting\\). pill 73 x 30 at \\(183\\.5, 0\\) in the panel, \\(683\\.5, -38\\) on screen"
  "\\[\\+1\\.500 s\\] show: state 1 \\(recording\\). pill 73 x 30 at \\(183\\.5, 0\\) in the panel, \\(683\\.5, 78\\) on screen. shows HotkeyIndicatorWaveformView 73 x 18"
  "\\[\\+1\\.500 s\\]   display panel on screen: \\(500, 78, 440 x 510\\) on display 1, alpha 1"
  "chrome transition: pill frame 0\\.1 s"
  "10 \"indicator\\.wave\" animations \\(transform\\.scale\\.y, 1 s, repeating\\), begin offsets \\+0\\.0 \\+0\\.1 \\+0\\.2 \\+0\\.3 \\+0\\.4 -0\\.5 -0\\.4 -0\\.3 -0\\.2 -0\\.1"
  "\\[\\+2\\.000 s\\] setIndicatorLevels: 10 \"indicator\\.level\" animations of 0\\.2 s"
  "\\[\\+2\\.200 s\\]   bar heights \\(pt\\): 2 5\\.5 9 12\\.5 16 16 12\\.5 9 5\\.5 2"
  "\\| \\[Dictation Shortcut \\| \\[fn\\]\\] \\(disabled\\)"
  "\\| Stop Dictation"
  "\\|   ✓ MacBook Pro Microphone \\(disabled\\)"
  "\\[\\+2\\.500 s\\] setState: 2: state 2 \\(processing\\). pill 42 x 30 at \\(199, 0\\) in the panel, \\(699, 78\\) on screen. shows HotkeyIndicatorSpinnerView"
  "\"indicator\\.spinner\" \\(transform\\.rotation\\.z, 0\\.85 s, repeating\\)"
  "\\[\\+3\\.000 s\\] hide: state 0 \\(resting\\)"
  "\\[\\+3\\.000 s\\]   HotkeyIndicatorSlideAnimation: 0\\.22 s, ease-in-out"
  "\\[\\+3\\.233 s\\] display panel off screen: \\(500, -38, 440 x 510\\) on display 1, alpha 0"
  "error shown: state 3 \\(failed\\). pill 91 x 30"
  "card \\(106, 32, 228 x 86\\) in the panel, \\(606, 110, 228 x 86\\) on screen"
  "\"message-timeout\" ring \\(strokeStart, 4 s\\)"
  "\\[\\+7\\.500 s\\] host: onDismiss called"
  "host: onSetFloatingIconVisible\\(YES\\)"
  "the press landed on HotkeyIndicatorDragButton"
  "host: onActivityChanged\\(YES\\)"
  "its ghost shows the symbol \"mic\\.fill\""
  "\\[\\+8\\.600 s\\] host: onSelectEdge\\(1\\). the host answers setFloatingIndicatorEdge:"
  "\\[\\+8\\.600 s\\] display panel on screen: \\(8, 218, 440 x 510\\) on display 1, alpha 1"
  "pill 30 x 42 at \\(0, 234\\) in the panel, \\(8, 452\\) on screen"
  "Floating Icon Position > {Bottom, ✓ Left, Right}"
  "\\[\\+8\\.800 s\\]   ghost panel on screen: \\(8, 218, 440 x 510\\) on display 1, alpha 1 -> 0 over 1 s"
  "\\[\\+8\\.800 s\\]   display panel on screen: \\(1448, 273, 440 x 510\\) on display 2, alpha 0 -> 1 over 1 s"
  "\\[\\+9\\.800 s\\] ghost panel off screen"
  "\\[\\+9\\.800 s\\] pill strip on screen: \\(1448, 507, 30 x 42\\) on display 2"
  "controller released: 0 panels on screen, 0 items in the menu bar"
  # The window road on the virtual clock: close, Dock click, close in full screen, both quits, an update check.
  "MacUpdater: available"
  "\\[\\+0\\.100 s\\] home window closed: visible NO, closed NO \\(hidden, not closed\\)"
  "Dock click: the home window is back \\(visible YES, key YES\\). the host's reopen handler ran: NO"
  "mouse up: taken YES. the full-screen window saw 0 events"
  "\\[\\+1\\.800 s\\] left full screen"
  "\\[\\+1\\.800 s\\] home window hidden \\(ordered out, not closed\\)"
  "host: quit requested \\(Command-Q\\)"
  "\\[\\+3\\.300 s\\] terminate: sent so far: 0"
  "host: proceed. terminate: sent: 1 \\(only after proceed\\)"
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
