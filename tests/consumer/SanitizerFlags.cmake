# The library applies FENK_SANITIZER to its own targets only; a sanitizer runtime must also be
# linked into the executable that loads them, so a client of such a build adds it itself.
# Gives FENK_CLIENT_SANITIZER_FLAGS, for compiling and linking the client.
if(FENK_SANITIZER STREQUAL "address")
  set(FENK_CLIENT_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)
elseif(FENK_SANITIZER STREQUAL "thread")
  set(FENK_CLIENT_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
else()
  set(FENK_CLIENT_SANITIZER_FLAGS "")
endif()
