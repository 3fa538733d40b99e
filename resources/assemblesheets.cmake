# Puts the image buttons' rules (buttons.css.in) into each theme's sheet in
# place of its marker comment, with the theme's image folder named, and
# writes the sheets that the resources take in. A sheet without its marker
# stops the build: its buttons would be blank.
#
#   cmake -DSOURCE=<styles folder> -DOUTPUT=<folder> -P assemblesheets.cmake
file(READ ${SOURCE}/buttons.css.in buttons)
foreach(theme grey dark slate)
  file(READ ${SOURCE}/${theme}.css sheet)
  string(FIND "${sheet}" "/* @IMAGE_BUTTONS@ */" marker)
  if(marker EQUAL -1)
    message(FATAL_ERROR "${theme}.css has no /* @IMAGE_BUTTONS@ */ line for the image buttons' rules")
  endif()
  string(REPLACE "@THEME@" "${theme}" rules "${buttons}")
  string(REPLACE "/* @IMAGE_BUTTONS@ */\n" "${rules}" sheet "${sheet}")
  file(WRITE ${OUTPUT}/${theme}.css "${sheet}")
endforeach()
