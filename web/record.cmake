# record.cmake -- the page's soundtrack and poster, from a capture of the native build:
# the whole run's WAV, encoded as MP3, and the title card at POSTER_AT seconds as a PNG.
# cmake -DCAPTURE=... -DSOUNDTRACK=... -DPOSTER=... -DPOSTER_AT=... -DWORK=... -P record.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/frames")
execute_process(
    COMMAND "${CAPTURE}" --wav "${WORK}/soundtrack.wav" --frames "${WORK}/frames"
            --at ${POSTER_AT} --until 177 --quiet
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the capture failed (${status})")
endif()
# 160 kbit/s constant rate: transparent for this music, 3.5 MB for the whole run. LAME's
# header carries the encoder's delay, which decoders take off, so the samples keep their
# times.
execute_process(
    COMMAND ffmpeg -v error -y -i "${WORK}/soundtrack.wav" -c:a libmp3lame -b:a 160k
            "${SOUNDTRACK}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not encode the soundtrack (${status})")
endif()
file(GLOB poster "${WORK}/frames/*.png")
file(COPY_FILE "${poster}" "${POSTER}")
file(REMOVE_RECURSE "${WORK}")
