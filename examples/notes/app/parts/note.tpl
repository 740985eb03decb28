<li class="note" data-id="{{.Id}}">
  <h3 class="note-title"><a href="/api/notes/{{.Id}}">{{.Title}}</a></h3>
  <p class="note-body">{{.Body}}</p>
</li>
<style>
.note { list-style: none; background: #fff; border: 1px solid #ddd; border-radius: 6px; padding: 0.6rem 1rem; margin-bottom: 0.7rem; }
.note-title { margin: 0 0 0.3rem; font-size: 1.05rem; }
.note-body { margin: 0; color: #555; }
</style>
