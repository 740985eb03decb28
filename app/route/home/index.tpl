<layout src="/app/layouts/main.tpl">
<block id="title">Welcome · Vorn</block>
<block id="content">
<section class="hero">
  <div class="intro">
    <h1 class="headline">Pages that carry their own styles, scripts and images</h1>
    <p class="lede">Hello, <strong class="name" id="greeting">{{.Sess.User_name}}</strong>. This page
    was written as one template; Vorn scoped its styles, moved its script, filled its layout and
    partials and made the WebP image beside this text when the program started.</p>
  </div>
  <img webp src="/app/pub/img/photo.jpg" w="480" q="80" class="photo" id="photo" alt="A field of green and blue brush strokes">
</section>
<section class="features">
  <part src="/app/parts/card.tpl">
    <h2 class="card-title">Your session</h2>
    <p>Signed cookie <code>VornToken</code>, user id {{.Sess.User_id}}, session valid until {{when .Sess.Expires}}.</p>
    <ul class="roles" id="roles">{{range .Sess.Roles}}<li class="role">{{.}}</li>{{end}}</ul>
    <p id="everyone">Role Everyone: <b>{{HasRole "Everyone"}}</b>, role Admin: <b>{{HasRole "Admin"}}</b>.</p>
  </part>
  <part src="/app/parts/card.tpl">
    <h2 class="card-title">This request</h2>
    <p>Pattern <code>{{.Req.Pattern}}</code> matched <code>{{.Req.Path}}</code>; application URL <code>{{.Req.AppURL}}</code>.</p>
    <p class="script-status" id="script-status">The page script has not run.</p>
  </part>
</section>
<p class="clock" id="clock"></p>
<script src="/app/pub/js/clock.js"></script>
<script>
  const status = document.querySelector("#script-status");
  status.textContent = "The page script ran: it was moved to its own file and loaded deferred.";
  status.classList.add("ran");
  function unload() {
    console.log("home page left the document");
  }
</script>
<style>
.hero {
  display: grid;
  grid-template-columns: 1fr auto;
  gap: 2rem;
  align-items: center;
  margin-bottom: 2.5rem;
}
.headline {
  margin: 0 0 0.8rem;
  font-size: 2.3rem;
  line-height: 1.15;
  color: #2c4a3e;
}
.lede { font-size: 1.1rem; margin: 0; }
.name { color: #a0522d; }
.photo {
  display: block;
  border-radius: 8px;
  box-shadow: 0 8px 24px rgba(31, 28, 23, 0.25);
}
.features {
  display: grid;
  grid-template-columns: repeat(auto-fit, minmax(18rem, 1fr));
  gap: 1.5rem;
}
.card-title:cascade { margin: 0 0 0.6rem; font-size: 1.25rem; color: #2c4a3e; }
.roles { display: flex; gap: 0.5rem; padding: 0; list-style: none; }
.role {
  padding: 0.15rem 0.7rem;
  border-radius: 999px;
  background: #2c4a3e;
  color: #f4f1ea;
  font-size: 0.85rem;
}
.script-status { color: #8b2e2e; }
.script-status.ran { color: #2c6e49; font-weight: 600; }
.clock { color: #6d6556; text-align: right; font-variant-numeric: tabular-nums; }
@media (max-width: 640px) {
  .hero { grid-template-columns: 1fr; }
  .photo { width: 100%; height: auto; }
  .headline { font-size: 1.7rem; }
}
</style>
</block>
</layout>
