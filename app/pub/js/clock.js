// A plain script served as a static file: the generator leaves scripts with a src in place.
(function () {
  const clock = document.getElementById("clock");
  if (!clock) return;
  const tick = () => {
    clock.textContent = "Local time " + new Date().toLocaleTimeString();
  };
  tick();
  setInterval(tick, 1000);
})();
