# cmake -DIN=<std>/flash/Boot.hx -DOUT=<dir>/flash/Boot.hx -P dynamic_boot.cmake
#
# Haxe seals every class it emits, the boot class too, and the boot class is the movie's
# document class: its root then refuses new properties (ReferenceError #1056) and the
# root functions cannot be published. Declaring ArrayAccess<Dynamic> makes Haxe emit the
# class as dynamic. The copy is made from the installed std library at build time so it
# always matches the compiler in use.
file(READ "${IN}" boot)
set(sealed "class Boot extends flash.display.MovieClip {")
set(dynamic "class Boot extends flash.display.MovieClip implements ArrayAccess<Dynamic> {")
string(FIND "${boot}" "${sealed}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${IN}: no line '${sealed}'; this Haxe version's boot class is not the one expected")
endif()
string(REPLACE "${sealed}" "${dynamic}" boot "${boot}")
file(WRITE "${OUT}" "${boot}")
