<layout src="/app/layouts/main.tpl">
<block id="title">Notes</block>
<block id="content">
<h1 class="heading">Notes</h1>
<ul class="notes" id="notes">{{range .Notes}}<part src="/app/parts/note.tpl"></part>{{else}}<li id="none">No notes yet.</li>{{end}}</ul>
<form class="add" id="add" method="post" action="/notes">
  <input name="title" id="title" placeholder="Title" required>
  <textarea name="body" id="body" placeholder="Text"></textarea>
  <button type="submit" id="save">Add the note</button>
</form>
<style>
.heading { margin-top: 0; }
.notes { padding: 0; }
.add { display: grid; gap: 0.5rem; margin-top: 1.5rem; }
</style>
</block>
</layout>
