# Tests of the server, the recordings and the match runner (included from arcade/CMakeLists.txt).

arcade_test(arcade_serving_test
  tests/server_protocol_test.cpp
  tests/recording_test.cpp
  tests/server_udp_test.cpp
)
target_link_libraries(arcade_serving_test PRIVATE arcade_serving)

arcade_test(arcade_match_test tests/match_game_test.cpp tests/match_report_test.cpp)
target_link_libraries(arcade_match_test PRIVATE arcade_match)

add_test(NAME arcade_match_same_seed
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/match_same_seed.sh
          $<TARGET_FILE:arcade-match> ${CMAKE_CURRENT_BINARY_DIR}/match_same_seed)
set_tests_properties(arcade_match_same_seed PROPERTIES TIMEOUT 300)

# The real player against the real server on the default port.
add_test(NAME arcade_play_end_to_end
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/play_end_to_end.sh
          $<TARGET_FILE:arcade-server> $<TARGET_FILE:quorvane> ${CMAKE_CURRENT_BINARY_DIR}/play_end_to_end)
set_tests_properties(arcade_play_end_to_end PROPERTIES RESOURCE_LOCK port_1979 TIMEOUT 120)
