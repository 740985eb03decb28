<layout src="/app/layouts/main.tpl">
<block id="title">Upload · Notes</block>
<block id="content">
{{if .Name}}<p class="received" id="received">Received <b id="name">{{.Name}}</b>: <span id="size">{{.Size}}</span> bytes of {{.Type}}.</p>{{end}}
<form class="upload" id="upload" method="post" action="/upload" enctype="multipart/form-data">
  <input type="file" name="file" id="file" required>
  <button type="submit" id="send">Upload</button>
</form>
<style>
.received { background: #e6f2e8; padding: 0.6rem 1rem; border-radius: 6px; }
.upload { display: flex; gap: 0.5rem; }
</style>
</block>
</layout>
