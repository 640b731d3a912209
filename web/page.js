// page.js -- the page a viewer meets: the images loaded, the start gesture, the soundtrack
// as the clock, full screen, the letterboxed picture, the end and "play again".
//
// The demo (demo.js, demo.wasm) runs the native timeline one iteration at a time
// (web_advance). Each animation frame runs every iteration that is due by the page's
// clock, the soundtrack's playback position, and the canvas shows the last frame drawn:
// so the page at time T shows what a capture shows at T, and picture and music stay
// together however slowly frames come.
//
// index.html?at=S runs the steps to the moment S as fast as it can, without sound or
// overlay, in an 800 x 600 canvas, and stops. index.html?from=S runs them to S the same
// way behind the overlay, and the start plays on from there, music and all: a link to a
// moment. window.demo is the page's state for tests:
// state ('waiting', 'playing', 'ended', 'shown' or 'error'), time_ms (the demo's clock)
// and frames (the pictures drawn).
'use strict';

window.demoPage = (() => {
    const WIDTH = 800; // the demo's own picture, 4:3
    const HEIGHT = 600;
    const SOUNDTRACK = 'soundtrack.mp3';
    // Real time one animation frame may spend running steps before it shows the last.
    const STEP_BUDGET_MS = 20;
    // A picture further behind its music than this (a stalled tab, a machine too slow)
    // stops catching up: the music is moved to the picture instead.
    const MAX_BEHIND_MS = 1000;
    // The ?at= run yields to the browser this often, so that the tab stays responsive.
    const AT_CHUNK_MS = 100;
    // Left full screen, the demo ends unless the tab is hidden within this (a switch to
    // another tab, which leaves full screen first, pauses it instead).
    const LEAVE_GRACE_MS = 500;

    const state = {
        module: null,      // the running demo
        advance: null,     // web_advance(target_ms, budget_ms)
        audio: null,       // the AudioContext
        soundtrack: null,  // the decoded AudioBuffer
        source: null,      // the AudioBufferSourceNode playing it
        started_at: 0,     // audio.currentTime at sequence time 0
        ready: false,      // the demo is set up and the soundtrack decoded
        wanted: false,     // the viewer asked to start before everything was ready
        was_hidden: false, // the tab was hidden since full screen began
        gesture_at: null,  // performance.now() at the start gesture, and ...
        first_picture_at: null, // ... when the first picture after it was drawn
    };

    window.demo = { state: 'waiting', time_ms: 0, frames: 0 };

    const $ = (id) => document.getElementById(id);

    function failed(message) {
        if (window.demo.state === 'error') {
            return;
        }
        window.demo.state = 'error';
        console.warn('coco-demo: ' + message);
        stopAudio();
        const box = $('message');
        box.textContent = message;
        box.hidden = false;
        $('prompt').hidden = true;
        $('warning').hidden = true;
        $('overlay').hidden = false;
        $('overlay').classList.remove('poster');
    }

    function report() {
        const m = state.module;
        window.demo.time_ms = m ? m._web_time_ms() : 0;
        window.demo.frames = m ? m._web_frames() : 0;
    }

    function webglAvailable() {
        try {
            const probe = document.createElement('canvas');
            return !!(probe.getContext('webgl') || probe.getContext('experimental-webgl'));
        } catch (e) {
            return false;
        }
    }

    async function fetchBytes(path) {
        let response;
        try {
            response = await fetch(path);
        } catch (e) {
            throw new Error(path + ' could not be loaded (' + e.message + ')');
        }
        if (!response.ok) {
            throw new Error(path + ' could not be loaded (HTTP ' + response.status + ')');
        }
        return new Uint8Array(await response.arrayBuffer());
    }

    // The demo with its images in its file system, set up by its own main.
    async function loadDemo(createDemo, canvas) {
        let videoFailure = null;
        const module = await createDemo({
            canvas,
            noInitialRun: true,
            print: (text) => console.log(text),
            printErr: (text) => console.error(text),
            demoFailed: (message) => { videoFailure = message; },
            onAbort: (what) => failed('The demo stopped: ' + what),
        });
        const files = [];
        for (let i = 0; ; ++i) {
            const path = module._web_data_file(i);
            if (!path) {
                break;
            }
            files.push(module.UTF8ToString(path));
        }
        const contents = await Promise.all(files.map(fetchBytes));
        module.FS.mkdir('data');
        files.forEach((path, i) => module.FS.writeFile(path, contents[i]));
        module.callMain([]);
        if (videoFailure) {
            throw new Error('The picture cannot be drawn here. ' + videoFailure);
        }
        return module;
    }

    async function loadSoundtrack() {
        const AudioContext = window.AudioContext || window.webkitAudioContext;
        if (!AudioContext) {
            throw new Error('This browser cannot play sound (no Web Audio).');
        }
        state.audio = new AudioContext();
        const bytes = await fetchBytes(SOUNDTRACK);
        try {
            return await state.audio.decodeAudioData(bytes.buffer);
        } catch (e) {
            throw new Error(SOUNDTRACK + ' could not be decoded: it is damaged or not MP3.');
        }
    }

    // The 4:3 picture as large as the window allows, at the window's real pixel size.
    function fit() {
        const canvas = $('picture');
        const scale = Math.min(window.innerWidth / WIDTH, window.innerHeight / HEIGHT);
        const cssWidth = Math.max(1, Math.floor(WIDTH * scale));
        const cssHeight = Math.max(1, Math.floor(HEIGHT * scale));
        const ratio = window.devicePixelRatio || 1;
        canvas.style.width = cssWidth + 'px';
        canvas.style.height = cssHeight + 'px';
        const width = Math.round(cssWidth * ratio);
        const height = Math.round(cssHeight * ratio);
        if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
        }
        if (state.module) {
            state.module._web_surface(width, height);
        }
    }

    // The page's clock: the soundtrack's playback position, in sequence milliseconds, as
    // it reaches the ears.
    function clockMs() {
        const latency = (state.audio.outputLatency || 0) + (state.audio.baseLatency || 0);
        return Math.max(0, (state.audio.currentTime - state.started_at - latency) * 1000);
    }

    function playFrom(ms) {
        stopAudio();
        const source = state.audio.createBufferSource();
        source.buffer = state.soundtrack;
        source.connect(state.audio.destination);
        state.started_at = state.audio.currentTime - ms / 1000;
        source.start(0, ms / 1000);
        state.source = source;
    }

    function stopAudio() {
        if (state.source) {
            try {
                state.source.stop();
            } catch (e) {
                // never started
            }
            state.source.disconnect();
            state.source = null;
        }
    }

    function frame() {
        if (window.demo.state !== 'playing') {
            return;
        }
        const target = clockMs();
        const reached = state.advance(target, STEP_BUDGET_MS);
        report();
        if (state.first_picture_at === null && window.demo.frames > 0) {
            state.first_picture_at = performance.now();
        }
        if (state.module._web_ended()) {
            end();
            return;
        }
        if (target - reached > MAX_BEHIND_MS) {
            playFrom(reached);
        }
        requestAnimationFrame(frame);
    }

    function begin() {
        if (window.demo.state !== 'waiting') {
            return;
        }
        if (!state.ready) {
            state.wanted = true;
            $('prompt').textContent = 'loading…';
            return;
        }
        state.gesture_at = performance.now();
        $('overlay').hidden = true;
        const stage = $('stage');
        if (stage.requestFullscreen && !document.fullscreenElement) {
            stage.requestFullscreen().catch(() => {}); // a window is as good
        }
        state.audio.resume();
        window.demo.state = 'playing';
        playFrom(state.module._web_time_ms());
        requestAnimationFrame(frame);
    }

    function end() {
        if (window.demo.state !== 'playing') {
            return;
        }
        window.demo.state = 'ended';
        stopAudio();
        report();
        if (document.fullscreenElement && document.exitFullscreen) {
            document.exitFullscreen().catch(() => {});
        }
        const prompt = $('prompt');
        prompt.textContent = 'play again';
        prompt.hidden = false;
        $('warning').hidden = true;
        const overlay = $('overlay');
        overlay.classList.remove('poster');
        overlay.hidden = false;
        prompt.focus();
    }

    function onGesture(event) {
        if (window.demo.state === 'waiting') {
            if (event.type === 'keydown' && event.key === 'Escape') {
                return;
            }
            event.preventDefault();
            begin();
        } else if (window.demo.state === 'playing') {
            if (event.type === 'keydown' && event.key === 'Escape') {
                end();
            }
        } else if (window.demo.state === 'ended') {
            if (event.type === 'keydown' && event.key === 'Escape') {
                return;
            }
            event.preventDefault();
            location.reload(); // every scene starts once per run: a fresh page is a fresh run
        }
    }

    // A hidden tab pauses the music, and with it the clock; shown again, both go on from
    // where they were, with no burst of frames to catch up.
    function onVisibility() {
        if (!state.audio || window.demo.state !== 'playing') {
            return;
        }
        if (document.hidden) {
            state.was_hidden = true;
            state.audio.suspend();
        } else {
            state.audio.resume();
        }
    }

    function onFullscreenChange() {
        // Escape in full screen is the browser's: it leaves full screen, and the demo stops.
        // A tab that was hidden left full screen by itself, and plays on in its window. The
        // browser may tell of leaving full screen before it hides the tab, and even draw a
        // frame between: the end waits LEAVE_GRACE_MS for a hiding that would make it a pause.
        if (document.fullscreenElement) {
            state.was_hidden = false;
        } else if (window.demo.state === 'playing' && !state.was_hidden) {
            setTimeout(() => {
                if (window.demo.state === 'playing' && !state.was_hidden && !document.hidden) {
                    end();
                }
            }, LEAVE_GRACE_MS);
        }
    }

    // Runs the steps up to seconds as fast as the browser draws them.
    async function runTo(seconds) {
        const target = seconds * 1000;
        for (;;) {
            const chunkEnd = performance.now() + AT_CHUNK_MS;
            let reached = 0;
            while (performance.now() < chunkEnd) {
                reached = state.advance(target, AT_CHUNK_MS);
                if (reached > target || state.module._web_ended()) {
                    break;
                }
            }
            report();
            if (reached > target || state.module._web_ended()) {
                break;
            }
            await new Promise((resolve) => setTimeout(resolve, 0));
        }
    }

    // The moment ?name= asks for, in seconds; null without one, NaN for a wrong one.
    function moment(name) {
        const text = new URLSearchParams(location.search).get(name);
        if (text === null) {
            return null;
        }
        const seconds = text.trim() === '' ? NaN : Number(text);
        if (!(seconds >= 0 && seconds <= 177)) {
            failed('?' + name + '= takes a moment of the demo in seconds, from 0 to 177, not "' +
                   text + '".');
            return NaN;
        }
        return seconds;
    }

    async function start(createDemo) {
        window.addEventListener('error', (event) => failed('The demo stopped: ' + event.message));
        window.addEventListener('unhandledrejection',
                                (event) => failed('The demo stopped: ' + event.reason));
        const atSeconds = moment('at');
        const fromSeconds = moment('from');
        if (Number.isNaN(atSeconds) || Number.isNaN(fromSeconds)) {
            return;
        }
        if (!createDemo) {
            failed('demo.js could not be loaded.');
            return;
        }
        if (!webglAvailable()) {
            failed('This browser cannot draw the demo: WebGL is turned off or missing. ' +
                   'Turn on hardware acceleration or WebGL in its settings, or try another browser.');
            return;
        }
        const canvas = $('picture');
        try {
            if (atSeconds !== null) {
                state.module = await loadDemo(createDemo, canvas);
                state.advance = state.module._web_advance;
                canvas.width = WIDTH;
                canvas.height = HEIGHT;
                state.module._web_surface(WIDTH, HEIGHT);
                $('overlay').hidden = true;
                await runTo(atSeconds);
                window.demo.state = 'shown';
                return;
            }
            document.addEventListener('keydown', onGesture);
            $('overlay').addEventListener('click', onGesture);
            document.addEventListener('visibilitychange', onVisibility);
            document.addEventListener('fullscreenchange', onFullscreenChange);
            window.addEventListener('resize', fit);
            $('prompt').focus();
            const [module, soundtrack] = await Promise.all([loadDemo(createDemo, canvas),
                                                            loadSoundtrack()]);
            state.module = module;
            state.advance = module._web_advance;
            state.soundtrack = soundtrack;
            fit();
            if (fromSeconds !== null) {
                await runTo(fromSeconds);
            }
            state.ready = true;
            if (state.wanted) {
                begin();
            }
        } catch (e) {
            failed(e.message);
        }
    }

    // For the tests: whether a start would play at once, the music's clock now (null
    // before it plays), whether the music is held.
    const ready = () => state.ready;
    const clock_ms = () => (state.audio && window.demo.state === 'playing' ? clockMs() : null);
    const paused = () => !!state.audio && state.audio.state === 'suspended';

    // For the benchmark: how long the start gesture waited for its first picture, in ms
    // (null before there is one); and the real time each of the next n 30 ms steps takes
    // to be drawn, in ms, read back pixel by pixel so that the GPU's share is counted.
    const first_picture_ms = () =>
        (state.first_picture_at === null ? null : state.first_picture_at - state.gesture_at);
    function time_steps(n) {
        const gl = $('picture').getContext('webgl');
        const pixel = new Uint8Array(4);
        const times = [];
        let target = state.module._web_time_ms();
        for (let i = 0; i < n; ++i) {
            const start = performance.now();
            target += 30;
            state.advance(target, 1e9);
            gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
            times.push(performance.now() - start);
        }
        report();
        return times;
    }

    return { start, failed, ready, clock_ms, paused, first_picture_ms, time_steps };
})();
