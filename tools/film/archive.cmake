# The film's archive, made from content/ by the film tool on every build, and the player with
# the archive appended, so build/bin/ombrel alone holds the film. Included last from the top
# level, once every target it may use is defined.
file(GLOB OMBREL_CONTENT CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/content/*.txt
  ${PROJECT_SOURCE_DIR}/content/scene/*)
set(OMBREL_ARCHIVE ${CMAKE_BINARY_DIR}/ombrel.dat)
add_custom_command(OUTPUT ${OMBREL_ARCHIVE}
  COMMAND film build ${PROJECT_SOURCE_DIR}/content -o ${OMBREL_ARCHIVE} --cache ${CMAKE_BINARY_DIR}/film-cache
  DEPENDS film ${OMBREL_CONTENT}
  COMMENT "Building the film's archive from content/"
  VERBATIM)
add_custom_target(film_archive ALL DEPENDS ${OMBREL_ARCHIVE})

# The player links to build/player/ombrel; build/bin/ombrel is that program with the archive
# appended, remade when either changes.
if(TARGET ombrel)
  set_target_properties(ombrel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/player)
  set(OMBREL_FILM ${CMAKE_BINARY_DIR}/bin/ombrel)
  add_custom_command(OUTPUT ${OMBREL_FILM}
    COMMAND qpk append $<TARGET_FILE:ombrel> ${OMBREL_ARCHIVE} ${OMBREL_FILM}
    COMMAND chmod +x ${OMBREL_FILM}
    DEPENDS ombrel qpk ${OMBREL_ARCHIVE}
    COMMENT "Appending the film's archive to the player"
    VERBATIM)
  add_custom_target(film_player ALL DEPENDS ${OMBREL_FILM})
endif()
